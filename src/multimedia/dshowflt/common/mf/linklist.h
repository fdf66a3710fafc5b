// Intrusive doubly linked lists with a sentinel node: List<T> holds plain items; ComPtrList
// holds one counted reference to each COM object it stores. Not thread-safe: every list is
// guarded by its owner's lock (the operation queue's own lock, or the source lock for a
// stream's sample and request queues).
#pragma once

#include <new>

#include "common/mf/invariant.h"
#include "platform/win32.h"

namespace MediaFoundationSamples {

template <class T>
class List {
 public:
  struct Node {
    Node* prev = nullptr;
    Node* next = nullptr;
    T item{};
    Node() = default;
    explicit Node(T value) : item(value) {}
  };

  List() {
    m_anchor.next = &m_anchor;
    m_anchor.prev = &m_anchor;
  }
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  // The virtual slots, in their order.
  virtual HRESULT InsertAfter(T item, Node* pBefore) {
    if (!pBefore) return E_POINTER;
    Node* pNode = NewNode(item);
    if (!pNode) return E_OUTOFMEMORY;
    Node* pAfter = pBefore->next;
    pBefore->next = pNode;
    pAfter->prev = pNode;
    pNode->prev = pBefore;
    pNode->next = pAfter;
    ++m_count;
    return S_OK;
  }

  virtual HRESULT GetItem(const Node* pNode, T* ppItem) {
    if (!pNode || !ppItem) return E_POINTER;
    *ppItem = pNode->item;
    return S_OK;
  }

  // Unlinks and frees the node; the item goes to ppItem when one is given.
  virtual HRESULT RemoveItem(Node* pNode, T* ppItem) {
    if (!pNode) return E_POINTER;
    MF_INVARIANT(pNode != &m_anchor);
    if (pNode == &m_anchor) return E_INVALIDARG;
    T item = pNode->item;
    pNode->next->prev = pNode->prev;
    pNode->prev->next = pNode->next;
    FreeNode(pNode);
    --m_count;
    if (ppItem) *ppItem = item;
    return S_OK;
  }

  virtual ~List() {
    List::Clear();
    while (m_spare) {
      Node* pNext = m_spare->next;
      delete m_spare;
      m_spare = pNext;
    }
  }

  virtual void Clear() {
    Node* pNode = m_anchor.next;
    while (pNode != &m_anchor) {
      Node* pNext = pNode->next;
      delete pNode;
      pNode = pNext;
    }
    m_anchor.next = &m_anchor;
    m_anchor.prev = &m_anchor;
    m_count = 0;
  }

  // Front and back operations, made from the slots.
  HRESULT InsertBack(T item) { return InsertAfter(item, m_anchor.prev); }
  HRESULT InsertFront(T item) { return InsertAfter(item, &m_anchor); }
  HRESULT GetFront(T* ppItem) { return m_count == 0 ? E_FAIL : GetItem(m_anchor.next, ppItem); }
  HRESULT GetBack(T* ppItem) { return m_count == 0 ? E_FAIL : GetItem(m_anchor.prev, ppItem); }
  HRESULT RemoveFront(T* ppItem) { return m_count == 0 ? E_FAIL : RemoveItem(m_anchor.next, ppItem); }
  HRESULT RemoveBack(T* ppItem) { return m_count == 0 ? E_FAIL : RemoveItem(m_anchor.prev, ppItem); }

  DWORD GetCount() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }

  // For walking the list: FrontNode() up to (not including) End(), by `next`.
  Node* FrontNode() { return m_anchor.next; }
  const Node* End() const { return &m_anchor; }
  Node* Anchor() { return &m_anchor; }

 protected:
  Node m_anchor;  // prev: the last node, next: the first; itself when empty
  DWORD m_count = 0;

 private:
  // Removed nodes are kept for the next insertions, up to kSpareNodes: a queue that items pass
  // through (a stream's samples and requests) allocates no node per item. As many as a stream's
  // queue holds ahead and then some: a queue that runs down and fills up again reuses them all.
  static constexpr DWORD kSpareNodes = 64;
  Node* NewNode(T item) {
    if (!m_spare) return new (std::nothrow) Node(item);
    Node* pNode = m_spare;
    m_spare = pNode->next;
    --m_spareCount;
    pNode->next = nullptr;
    pNode->item = item;
    return pNode;
  }
  void FreeNode(Node* pNode) {
    if (m_spareCount == kSpareNodes) {
      delete pNode;
      return;
    }
    pNode->item = T{};
    pNode->prev = nullptr;
    pNode->next = m_spare;
    m_spare = pNode;
    ++m_spareCount;
  }
  Node* m_spare = nullptr;  // linked by `next`
  DWORD m_spareCount = 0;
};

// A List of T pointers that owns one reference to each non-null item. With NULLABLE 0 a null
// item is refused; with NULLABLE 1 it is stored and handed back as null.
template <class T, int NULLABLE = 0>
class ComPtrList : public List<T*> {
 public:
  using Node = typename List<T*>::Node;

  HRESULT InsertAfter(T* pItem, Node* pBefore) override {
    if (!pItem && !NULLABLE) return E_POINTER;
    if (pItem) pItem->AddRef();
    HRESULT hr = List<T*>::InsertAfter(pItem, pBefore);
    if (FAILED(hr) && pItem) pItem->Release();
    return hr;
  }

  // A non-null item comes with a new reference. A null one is written as null.
  HRESULT GetItem(const Node* pNode, T** ppItem) override {
    T* pItem = nullptr;
    HRESULT hr = List<T*>::GetItem(pNode, &pItem);
    if (FAILED(hr)) return hr;
    MF_INVARIANT(pItem || NULLABLE);
    *ppItem = pItem;
    if (pItem) pItem->AddRef();
    return S_OK;
  }

  // The list's reference moves to the caller when ppItem is given, else it is released.
  HRESULT RemoveItem(Node* pNode, T** ppItem) override {
    T* pItem = nullptr;
    HRESULT hr = List<T*>::RemoveItem(pNode, &pItem);
    if (FAILED(hr)) return hr;
    MF_INVARIANT(pItem || NULLABLE);
    if (ppItem)
      *ppItem = pItem;
    else if (pItem)
      pItem->Release();
    return S_OK;
  }

  ~ComPtrList() override { ComPtrList::Clear(); }

  // The list is emptied before the items are released, so a release that reaches back into
  // its owner finds a consistent, empty list.
  void Clear() override {
    Node* pNode = this->m_anchor.next;
    this->m_anchor.next = &this->m_anchor;
    this->m_anchor.prev = &this->m_anchor;
    this->m_count = 0;
    while (pNode != &this->m_anchor) {
      Node* pNext = pNode->next;
      T* pItem = pNode->item;
      delete pNode;
      if (pItem) pItem->Release();
      pNode = pNext;
    }
  }
};

}  // namespace MediaFoundationSamples
