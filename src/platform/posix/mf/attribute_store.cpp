/*
 * Keeps attributes as a flat list of GUID and PROPVARIANT pairs, searched linearly under one
 * re-entrant lock. The typed setters wrap their argument in a temporary PROPVARIANT that borrows
 * the caller's memory, and SetItem stores a deep copy of it. The typed getters go through
 * FindTyped, which demands the exact type, and copy the value out before the lock is released.
 * Stored values are plain structures without destructors, so whatever removes or replaces one must
 * call PropVariantClear first. Operations on two stores work through IMFAttributes, so the other
 * side may be a different implementation.
 */
#include "attribute_store.h"

#include <new>

namespace platform::mf {

namespace {

// The gate SetItem applies to incoming values. VT_EMPTY is not in the list, so an empty value
// cannot be stored.
bool IsStorableType(VARTYPE type) {
  switch (type) {
    case MF_ATTRIBUTE_UINT32:
    case MF_ATTRIBUTE_UINT64:
    case MF_ATTRIBUTE_DOUBLE:
    case MF_ATTRIBUTE_GUID:
    case MF_ATTRIBUTE_STRING:
    case MF_ATTRIBUTE_BLOB:
    case MF_ATTRIBUTE_IUNKNOWN:
      return true;
    default:
      return false;
  }
}

// Counts up to the terminator without including it; the text must not be null.
UINT32 WideChars(LPCWSTR text) {
  UINT32 n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

// Types must match exactly: a UINT32 of 5 differs from a UINT64 of 5. Strings and blobs are
// compared by length first, so the memcmp stays within both buffers.
bool AttributeValuesEqual(const PROPVARIANT& a, const PROPVARIANT& b) {
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_EMPTY:
      return true;
    case MF_ATTRIBUTE_UINT32:
      return a.ulVal == b.ulVal;
    case MF_ATTRIBUTE_UINT64:
      return a.uhVal.QuadPart == b.uhVal.QuadPart;
    // Plain floating-point equality: a NaN is unequal even to itself, while 0.0 and -0.0 are
    // equal.
    case MF_ATTRIBUTE_DOUBLE:
      return a.dblVal == b.dblVal;
    case MF_ATTRIBUTE_GUID:
      return *a.puuid == *b.puuid;
    case MF_ATTRIBUTE_STRING: {
      UINT32 n = WideChars(a.pwszVal);
      return n == WideChars(b.pwszVal) && std::memcmp(a.pwszVal, b.pwszVal, n * sizeof(WCHAR)) == 0;
    }
    case MF_ATTRIBUTE_BLOB:
      // Two empty blobs are equal without looking at their pointers, which may be null.
      return a.caub.cElems == b.caub.cElems &&
             (a.caub.cElems == 0 || std::memcmp(a.caub.pElems, b.caub.pElems, a.caub.cElems) == 0);
    case MF_ATTRIBUTE_IUNKNOWN:
      // Compares the pointers themselves; two different interface pointers of one object count as
      // unequal.
      return a.punkVal == b.punkVal;
    default:
      return false;
  }
}

AttributeStore::~AttributeStore() {
  for (Item& item : m_items) PropVariantClear(&item.value);
}

// The caller must hold the lock, and keep it while using the pointer: adding or erasing items can
// move them.
AttributeStore::Item* AttributeStore::Find(REFGUID key) {
  for (Item& item : m_items)
    if (item.key == key) return &item;
  return nullptr;
}

HRESULT AttributeStore::FindTyped(REFGUID key, VARTYPE type, Item** item) {
  *item = Find(key);
  if (!*item) return MF_E_ATTRIBUTENOTFOUND;
  if ((*item)->value.vt != type) return MF_E_INVALIDTYPE;
  return S_OK;
}

HRESULT AttributeStore::GetItem(REFGUID key, PROPVARIANT* value) {
  std::lock_guard guard(m_lock);
  Item* item = Find(key);
  if (!item) return MF_E_ATTRIBUTENOTFOUND;
  // The caller gets its own copy and must release it with PropVariantClear.
  return value ? PropVariantCopy(value, &item->value) : S_OK;  // a null value only asks whether it is there
}

HRESULT AttributeStore::GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) {
  if (!type) return E_POINTER;
  std::lock_guard guard(m_lock);
  Item* item = Find(key);
  if (!item) return MF_E_ATTRIBUTENOTFOUND;
  *type = static_cast<MF_ATTRIBUTE_TYPE>(item->value.vt);
  return S_OK;
}

// A missing key is not an error: it gives FALSE with S_OK. Compare therefore needs a separate
// GetItem to tell a missing item from a different one.
HRESULT AttributeStore::CompareItem(REFGUID key, REFPROPVARIANT value, BOOL* result) {
  if (!result) return E_POINTER;
  std::lock_guard guard(m_lock);
  Item* item = Find(key);
  *result = item && AttributeValuesEqual(item->value, value);
  return S_OK;
}

// Example: ours is {A=1, B=2} and theirs is {A=1}. OUR_ITEMS fails on B, THEIR_ITEMS matches,
// ALL_ITEMS fails as 2 differs from 1, INTERSECTION skips B and matches, and SMALLER checks theirs
// within ours and matches.
HRESULT AttributeStore::Compare(IMFAttributes* self, IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE matchType,
                                BOOL* result) {
  if (!result || !theirs) return E_POINTER;
  if (matchType < MF_ATTRIBUTES_MATCH_OUR_ITEMS || matchType > MF_ATTRIBUTES_MATCH_SMALLER) return E_INVALIDARG;
  *result = FALSE;
  // Does every item of `from` exist in `in` with the same value? With `sharedOnly`, items
  // missing from `in` are skipped.
  auto contained = [](IMFAttributes* from, IMFAttributes* in, bool sharedOnly) {
    UINT32 count = 0;
    from->GetCount(&count);
    for (UINT32 i = 0; i < count; ++i) {
      GUID key;
      PROPVARIANT value;
      PropVariantInit(&value);
      // The store may shrink between GetCount and this call when another thread deletes items; the
      // index then fails and the answer is no match.
      if (FAILED(from->GetItemByIndex(i, &key, &value))) return false;
      BOOL same = FALSE;
      HRESULT hr = in->CompareItem(key, value, &same);
      bool missing = FAILED(in->GetItem(key, nullptr));
      // Cleared ahead of the returns below, so that neither of them leaks the copied value.
      PropVariantClear(&value);
      if (FAILED(hr)) return false;
      if (!same && !(sharedOnly && missing)) return false;
    }
    return true;
  };
  // No lock is held across both stores, so two comparisons in opposite directions cannot deadlock.
  UINT32 ours = 0, theirCount = 0;
  self->GetCount(&ours);
  theirs->GetCount(&theirCount);
  bool match = false;
  switch (matchType) {
    case MF_ATTRIBUTES_MATCH_OUR_ITEMS:
      match = contained(self, theirs, false);
      break;
    case MF_ATTRIBUTES_MATCH_THEIR_ITEMS:
      match = contained(theirs, self, false);
      break;
    case MF_ATTRIBUTES_MATCH_ALL_ITEMS:
      // Keys are unique within a store, so equal counts and one-way containment are enough to
      // prove both sides hold the same items.
      match = ours == theirCount && contained(self, theirs, false);
      break;
    case MF_ATTRIBUTES_MATCH_INTERSECTION:
      match = contained(self, theirs, true);
      break;
    case MF_ATTRIBUTES_MATCH_SMALLER:
      // With equal counts our items are the ones looked up in theirs.
      match = theirCount < ours ? contained(theirs, self, false) : contained(self, theirs, false);
      break;
  }
  *result = match;
  return S_OK;
}

HRESULT AttributeStore::GetUINT32(REFGUID key, UINT32* value) {
  if (!value) return E_POINTER;
  std::lock_guard guard(m_lock);
  Item* item;
  HRESULT hr = FindTyped(key, MF_ATTRIBUTE_UINT32, &item);
  // On failure the caller's variable is left untouched; the other fixed-size getters behave the
  // same way.
  if (SUCCEEDED(hr)) *value = item->value.ulVal;
  return hr;
}

HRESULT AttributeStore::GetUINT64(REFGUID key, UINT64* value) {
  if (!value) return E_POINTER;
  std::lock_guard guard(m_lock);
  Item* item;
  HRESULT hr = FindTyped(key, MF_ATTRIBUTE_UINT64, &item);
  if (SUCCEEDED(hr)) *value = item->value.uhVal.QuadPart;
  return hr;
}

HRESULT AttributeStore::GetDouble(REFGUID key, double* value) {
  if (!value) return E_POINTER;
  std::lock_guard guard(m_lock);
  Item* item;
  HRESULT hr = FindTyped(key, MF_ATTRIBUTE_DOUBLE, &item);
  if (SUCCEEDED(hr)) *value = item->value.dblVal;
  return hr;
}

HRESULT AttributeStore::GetGUID(REFGUID key, GUID* value) {
  if (!value) return E_POINTER;
  std::lock_guard guard(m_lock);
  Item* item;
  HRESULT hr = FindTyped(key, MF_ATTRIBUTE_GUID, &item);
  if (SUCCEEDED(hr)) *value = *item->value.puuid;
  return hr;
}

HRESULT AttributeStore::GetStringLength(REFGUID key, UINT32* length) {
  if (!length) return E_POINTER;
  std::lock_guard guard(m_lock);
  Item* item;
  HRESULT hr = FindTyped(key, MF_ATTRIBUTE_STRING, &item);
  if (SUCCEEDED(hr)) *length = WideChars(item->value.pwszVal);
  return hr;
}

HRESULT AttributeStore::GetString(REFGUID key, LPWSTR buffer, UINT32 bufferChars, UINT32* length) {
  if (!buffer) return E_POINTER;
  std::lock_guard guard(m_lock);
  Item* item;
  HRESULT hr = FindTyped(key, MF_ATTRIBUTE_STRING, &item);
  if (FAILED(hr)) return hr;
  UINT32 n = WideChars(item->value.pwszVal);
  // A string of 3 characters needs a buffer of 4: with 3 it is refused and nothing is written, not
  // even the length.
  if (n >= bufferChars) return STRSAFE_E_INSUFFICIENT_BUFFER;  // the size counts the terminator
  std::memcpy(buffer, item->value.pwszVal, (n + 1) * sizeof(WCHAR));
  if (length) *length = n;
  return S_OK;
}

// The outputs are reset before the lookup, so a failed call leaves null and 0. On success the
// caller owns the text and frees it with CoTaskMemFree; the length leaves out the terminator.
HRESULT AttributeStore::GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) {
  if (!value || !length) return E_POINTER;
  *value = nullptr;
  *length = 0;
  std::lock_guard guard(m_lock);
  Item* item;
  HRESULT hr = FindTyped(key, MF_ATTRIBUTE_STRING, &item);
  if (FAILED(hr)) return hr;
  UINT32 n = WideChars(item->value.pwszVal);
  *value = static_cast<LPWSTR>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
  if (!*value) return E_OUTOFMEMORY;
  std::memcpy(*value, item->value.pwszVal, (n + 1) * sizeof(WCHAR));
  *length = n;
  return S_OK;
}

HRESULT AttributeStore::GetBlobSize(REFGUID key, UINT32* size) {
  if (!size) return E_POINTER;
  std::lock_guard guard(m_lock);
  Item* item;
  HRESULT hr = FindTyped(key, MF_ATTRIBUTE_BLOB, &item);
  if (SUCCEEDED(hr)) *size = item->value.caub.cElems;
  return hr;
}

HRESULT AttributeStore::GetBlob(REFGUID key, UINT8* buffer, UINT32 bufferSize, UINT32* size) {
  if (!buffer) return E_POINTER;
  std::lock_guard guard(m_lock);
  Item* item;
  HRESULT hr = FindTyped(key, MF_ATTRIBUTE_BLOB, &item);
  if (FAILED(hr)) return hr;
  UINT32 n = item->value.caub.cElems;
  // There is no terminator to make room for, so a buffer of exactly n bytes is enough.
  if (n > bufferSize) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  if (n) std::memcpy(buffer, item->value.caub.pElems, n);
  if (size) *size = n;
  return S_OK;
}

// The caller frees the copy with CoTaskMemFree.
HRESULT AttributeStore::GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) {
  if (!buffer || !size) return E_POINTER;
  *buffer = nullptr;
  *size = 0;
  std::lock_guard guard(m_lock);
  Item* item;
  HRESULT hr = FindTyped(key, MF_ATTRIBUTE_BLOB, &item);
  if (FAILED(hr)) return hr;
  UINT32 n = item->value.caub.cElems;
  *buffer = static_cast<UINT8*>(CoTaskMemAlloc(n));
  if (!*buffer) return E_OUTOFMEMORY;
  if (n) std::memcpy(*buffer, item->value.caub.pElems, n);
  *size = n;
  return S_OK;
}

HRESULT AttributeStore::GetUnknown(REFGUID key, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  std::lock_guard guard(m_lock);
  Item* item;
  HRESULT hr = FindTyped(key, MF_ATTRIBUTE_IUNKNOWN, &item);
  if (FAILED(hr)) return hr;
  // SetUnknown accepts a null pointer, so an item of the right type may still have no object to
  // ask.
  if (!item->value.punkVal) return E_NOINTERFACE;
  // The query runs under the lock, so another thread cannot release the stored object midway. The
  // caller receives a reference of its own.
  return item->value.punkVal->QueryInterface(riid, ppv);
}

HRESULT AttributeStore::SetItem(REFGUID key, REFPROPVARIANT value) {
  if (!IsStorableType(value.vt)) return MF_E_INVALIDTYPE;
  PROPVARIANT copy;
  // Copied before the lock is taken and before the old value is released, so a failed copy leaves
  // the store as it was.
  HRESULT hr = PropVariantCopy(&copy, &value);
  if (FAILED(hr)) return hr;
  std::lock_guard guard(m_lock);
  if (Item* item = Find(key)) {
    PropVariantClear(&item->value);
    // A plain structure assignment hands the copy's memory to the item, so the copy must not be
    // cleared after this. A replaced item keeps its index.
    item->value = copy;
  } else {
    // The first few go inside the object (the few attributes a sample or an event carries);
    // a store that finds no memory for more fails the call, as the platform's does.
    try {
      if (m_items.empty()) m_items.reserve(4);
      m_items.push_back({key, copy});
    } catch (const std::bad_alloc&) {
      PropVariantClear(&copy);
      return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}

// Deleting a key that is not there also succeeds. Items behind the erased one move down by one
// index.
HRESULT AttributeStore::DeleteItem(REFGUID key) {
  std::lock_guard guard(m_lock);
  for (auto it = m_items.begin(); it != m_items.end(); ++it)
    if (it->key == key) {
      PropVariantClear(&it->value);
      m_items.erase(it);
      break;
    }
  return S_OK;
}

HRESULT AttributeStore::DeleteAllItems() {
  std::lock_guard guard(m_lock);
  for (Item& item : m_items) PropVariantClear(&item.value);
  m_items.clear();
  return S_OK;
}

HRESULT AttributeStore::SetUINT32(REFGUID key, UINT32 value) {
  PROPVARIANT v;
  PropVariantInit(&v);
  // VT_UI4 is the same value as MF_ATTRIBUTE_UINT32, which GetUINT32 asks for; the other setters
  // and getters pair up likewise.
  v.vt = VT_UI4;
  v.ulVal = value;
  return SetItem(key, v);
}

HRESULT AttributeStore::SetUINT64(REFGUID key, UINT64 value) {
  PROPVARIANT v;
  PropVariantInit(&v);
  v.vt = VT_UI8;
  v.uhVal.QuadPart = value;
  return SetItem(key, v);
}

HRESULT AttributeStore::SetDouble(REFGUID key, double value) {
  PROPVARIANT v;
  PropVariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return SetItem(key, v);
}

HRESULT AttributeStore::SetGUID(REFGUID key, REFGUID value) {
  // The variant needs a pointer to a modifiable GUID, so it points at this local, which outlives
  // the SetItem call.
  GUID copy = value;
  PROPVARIANT v;
  PropVariantInit(&v);
  v.vt = VT_CLSID;
  v.puuid = &copy;
  return SetItem(key, v);
}

HRESULT AttributeStore::SetString(REFGUID key, LPCWSTR value) {
  if (!value) return E_INVALIDARG;
  PROPVARIANT v;
  PropVariantInit(&v);
  v.vt = VT_LPWSTR;
  // The cast is harmless because SetItem only reads through the pointer. The variant owns nothing
  // and so is not cleared.
  v.pwszVal = const_cast<LPWSTR>(value);
  return SetItem(key, v);
}

HRESULT AttributeStore::SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) {
  // A null buffer is allowed for an empty blob.
  if (!buffer && size) return E_INVALIDARG;
  PROPVARIANT v;
  PropVariantInit(&v);
  v.vt = VT_VECTOR | VT_UI1;
  v.caub.cElems = size;
  v.caub.pElems = const_cast<UINT8*>(buffer);
  return SetItem(key, v);
}

// The copy made in SetItem takes its own reference; the caller keeps the one it had.
HRESULT AttributeStore::SetUnknown(REFGUID key, IUnknown* value) {
  PROPVARIANT v;
  PropVariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = value;
  return SetItem(key, v);
}

// Must be paired with UnlockStore on the same thread, once for each call, since a recursive mutex
// belongs to its thread.
HRESULT AttributeStore::LockStore() {
  m_lock.lock();
  return S_OK;
}

HRESULT AttributeStore::UnlockStore() {
  m_lock.unlock();
  return S_OK;
}

HRESULT AttributeStore::GetCount(UINT32* count) {
  if (!count) return E_POINTER;
  std::lock_guard guard(m_lock);
  *count = static_cast<UINT32>(m_items.size());
  return S_OK;
}

HRESULT AttributeStore::GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) {
  if (!key) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (index >= m_items.size()) return E_INVALIDARG;
  *key = m_items[index].key;
  return value ? PropVariantCopy(value, &m_items[index].value) : S_OK;
}

HRESULT AttributeStore::CopyAllItems(IMFAttributes* dest) {
  if (!dest) return E_POINTER;
  // A snapshot first: the two stores are never locked together (and dest may be this store).
  std::vector<Item> snapshot;
  HRESULT hr = S_OK;
  {
    std::lock_guard guard(m_lock);
    // With the room reserved, push_back cannot throw and lose the copy just made.
    snapshot.reserve(m_items.size());
    for (const Item& item : m_items) {
      Item copy{item.key, {}};
      hr = PropVariantCopy(&copy.value, &item.value);
      if (FAILED(hr)) break;
      snapshot.push_back(copy);
    }
  }
  if (SUCCEEDED(hr)) {
    // Holding the destination's lock over the whole replacement keeps other threads from seeing it
    // half filled. If a SetItem fails, the items set before it remain.
    dest->LockStore();
    hr = dest->DeleteAllItems();
    for (size_t i = 0; SUCCEEDED(hr) && i < snapshot.size(); ++i) hr = dest->SetItem(snapshot[i].key, snapshot[i].value);
    dest->UnlockStore();
  }
  // The destination was offered the values through SetItem, which makes its own copies, so the
  // snapshot still owns these and releases them on success and failure alike.
  for (Item& item : snapshot) PropVariantClear(&item.value);
  return hr;
}

}  // namespace platform::mf
