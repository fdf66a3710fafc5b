// The attribute store behind every IMFAttributes object of the platform layer: GUID keys with
// typed values (UINT32, UINT64, double, GUID, string, blob, IUnknown) kept in insertion order.
// Thread-safe; LockStore/UnlockStore hold its re-entrant lock across several calls.
#pragma once

#include <mutex>
#include <vector>

#include "pooled_allocator.h"
#include "platform/win32.h"

namespace platform::mf {

// Does the work for AttributesImpl without being a COM object itself: it has no reference count
// and lives as a member of the object that exposes it. Methods lock for a single call, so code
// that walks the items by index should hold LockStore around the whole loop.
class AttributeStore {
 public:
  AttributeStore() = default;
  ~AttributeStore();
  // A copy would share the strings, blobs and interface references held in the items, and both
  // destructors would release them.
  AttributeStore(const AttributeStore&) = delete;
  AttributeStore& operator=(const AttributeStore&) = delete;

  // With a null value this only tests for the key: S_OK if present, MF_E_ATTRIBUTENOTFOUND if not.
  HRESULT GetItem(REFGUID key, PROPVARIANT* value);
  HRESULT GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type);
  HRESULT CompareItem(REFGUID key, REFPROPVARIANT value, BOOL* result);
  // Both sides arrive as interfaces because the store does not know the object it sits in; the
  // method uses self for "ours" and never touches its own items directly.
  HRESULT Compare(IMFAttributes* self, IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE matchType, BOOL* result);
  HRESULT GetUINT32(REFGUID key, UINT32* value);
  HRESULT GetUINT64(REFGUID key, UINT64* value);
  HRESULT GetDouble(REFGUID key, double* value);
  HRESULT GetGUID(REFGUID key, GUID* value);
  // The length excludes the terminator, so a buffer for GetString needs one character more.
  HRESULT GetStringLength(REFGUID key, UINT32* length);
  HRESULT GetString(REFGUID key, LPWSTR buffer, UINT32 bufferChars, UINT32* length);
  HRESULT GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length);
  HRESULT GetBlobSize(REFGUID key, UINT32* size);
  HRESULT GetBlob(REFGUID key, UINT8* buffer, UINT32 bufferSize, UINT32* size);
  HRESULT GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size);
  // Returns whatever QueryInterface of the stored object answers for riid.
  HRESULT GetUnknown(REFGUID key, REFIID riid, LPVOID* ppv);
  // Adds the item at the end, or replaces the value in place if the key exists. Unsupported types
  // give MF_E_INVALIDTYPE.
  HRESULT SetItem(REFGUID key, REFPROPVARIANT value);
  HRESULT DeleteItem(REFGUID key);
  HRESULT DeleteAllItems();
  HRESULT SetUINT32(REFGUID key, UINT32 value);
  HRESULT SetUINT64(REFGUID key, UINT64 value);
  HRESULT SetDouble(REFGUID key, double value);
  HRESULT SetGUID(REFGUID key, REFGUID value);
  HRESULT SetString(REFGUID key, LPCWSTR value);
  HRESULT SetBlob(REFGUID key, const UINT8* buffer, UINT32 size);
  HRESULT SetUnknown(REFGUID key, IUnknown* value);
  HRESULT LockStore();
  HRESULT UnlockStore();
  HRESULT GetCount(UINT32* count);
  // Indexes follow insertion order and shift when an earlier item is deleted. An index at or past
  // the count gives E_INVALIDARG.
  HRESULT GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value);
  // Replaces the contents of dest rather than merging into them.
  HRESULT CopyAllItems(IMFAttributes* dest);

 private:
  // Has no destructor that frees the value, so erasing an item from the vector does not release
  // what it holds.
  struct Item {
    GUID key;
    PROPVARIANT value;
  };
  Item* Find(REFGUID key);
  // Finds the item and checks its type: MF_E_ATTRIBUTENOTFOUND or MF_E_INVALIDTYPE otherwise.
  HRESULT FindTyped(REFGUID key, VARTYPE type, Item** item);

  // Re-entrant because a thread that holds it through LockStore goes on to call the other methods,
  // which lock again; CopyAllItems does so on its destination.
  std::recursive_mutex m_lock;
  // Must stay declared before m_items, whose allocator is built on it: members are destroyed in
  // reverse order, so the vector is gone before this storage is.
  InlineElements<Item, 4> m_inlineItems;  // the few attributes of a sample or an event
  std::vector<Item, InlineFirstAllocator<Item>> m_items{InlineFirstAllocator<Item>(m_inlineItems)};
};

// True when two attribute values have the same type and content.
bool AttributeValuesEqual(const PROPVARIANT& a, const PROPVARIANT& b);

// IMFAttributes for an interface that extends it (or IMFAttributes itself), over a store.
template <class Base>
class AttributesImpl : public Base {
 public:
  // Each IMFAttributes method forwards to the store with its arguments unchanged, apart from
  // Compare. QueryInterface and the reference count are left to the derived class, as are any
  // methods Base adds.
  HRESULT STDMETHODCALLTYPE GetItem(REFGUID key, PROPVARIANT* value) override { return m_store.GetItem(key, value); }
  HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) override {
    return m_store.GetItemType(key, type);
  }
  HRESULT STDMETHODCALLTYPE CompareItem(REFGUID key, REFPROPVARIANT value, BOOL* result) override {
    return m_store.CompareItem(key, value, result);
  }
  HRESULT STDMETHODCALLTYPE Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE type, BOOL* result) override {
    // Passes this object as "ours", so the comparison reads our items through the same virtual
    // interface as theirs.
    return m_store.Compare(this, theirs, type, result);
  }
  HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) override { return m_store.GetUINT32(key, value); }
  HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64* value) override { return m_store.GetUINT64(key, value); }
  HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double* value) override { return m_store.GetDouble(key, value); }
  HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) override { return m_store.GetGUID(key, value); }
  HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32* length) override {
    return m_store.GetStringLength(key, length);
  }
  HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR buffer, UINT32 chars, UINT32* length) override {
    return m_store.GetString(key, buffer, chars, length);
  }
  HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) override {
    return m_store.GetAllocatedString(key, value, length);
  }
  HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32* size) override { return m_store.GetBlobSize(key, size); }
  HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8* buffer, UINT32 bufferSize, UINT32* size) override {
    return m_store.GetBlob(key, buffer, bufferSize, size);
  }
  HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) override {
    return m_store.GetAllocatedBlob(key, buffer, size);
  }
  HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID riid, LPVOID* ppv) override {
    return m_store.GetUnknown(key, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE SetItem(REFGUID key, REFPROPVARIANT value) override { return m_store.SetItem(key, value); }
  HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) override { return m_store.DeleteItem(key); }
  HRESULT STDMETHODCALLTYPE DeleteAllItems() override { return m_store.DeleteAllItems(); }
  HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) override { return m_store.SetUINT32(key, value); }
  HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) override { return m_store.SetUINT64(key, value); }
  HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) override { return m_store.SetDouble(key, value); }
  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) override { return m_store.SetGUID(key, value); }
  HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) override { return m_store.SetString(key, value); }
  HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) override {
    return m_store.SetBlob(key, buffer, size);
  }
  HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown* value) override {
    return m_store.SetUnknown(key, value);
  }
  // The lock taken here outlasts the call, so the object must stay alive until the matching
  // UnlockStore.
  HRESULT STDMETHODCALLTYPE LockStore() override { return m_store.LockStore(); }
  HRESULT STDMETHODCALLTYPE UnlockStore() override { return m_store.UnlockStore(); }
  HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) override { return m_store.GetCount(count); }
  HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) override {
    return m_store.GetItemByIndex(index, key, value);
  }
  HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* dest) override { return m_store.CopyAllItems(dest); }

 protected:
  // Protected so that a derived class can reach the store directly, without going through the
  // virtual methods.
  AttributeStore m_store;
};

}  // namespace platform::mf
