// MFCreateMediaType: a media type is an attribute store with a few questions on top.
#include "attribute_store.h"
#include "com_object.h"

namespace platform::mf {
namespace {

// True when both stores hold the same items, ignoring the keys in `skip`.
bool SameItemsExcept(IMFAttributes* a, IMFAttributes* b, std::initializer_list<GUID> skip) {
  // Linear search, which is enough for the one key that IsEqual passes.
  auto skipped = [&](REFGUID key) {
    for (const GUID& s : skip)
      if (s == key) return true;
    return false;
  };
  auto countKept = [&](IMFAttributes* store) {
    UINT32 count = 0, kept = 0;
    store->GetCount(&count);
    for (UINT32 i = 0; i < count; ++i) {
      GUID key;
      if (SUCCEEDED(store->GetItemByIndex(i, &key, nullptr)) && !skipped(key)) ++kept;
    }
    return kept;
  };
  // Keys are unique within a store, so equal counts plus a match in b for each kept item of a
  // prove the two sets equal. Without the count, extra items in b would go unnoticed.
  if (countKept(a) != countKept(b)) return false;
  UINT32 count = 0;
  a->GetCount(&count);
  for (UINT32 i = 0; i < count; ++i) {
    GUID key;
    PROPVARIANT value;
    PropVariantInit(&value);
    if (FAILED(a->GetItemByIndex(i, &key, &value))) return false;
    // Starts as TRUE so that a skipped key passes without being compared.
    BOOL same = TRUE;
    if (!skipped(key)) b->CompareItem(key, value, &same);
    // The value was fetched for skipped keys too, so it is cleared before either way out of the
    // loop body.
    PropVariantClear(&value);
    if (!same) return false;
  }
  return true;
}

// Compares one key in both stores. An item absent from both counts as the same; present in only
// one, it counts as different. GetItem with a null value only asks whether the key is there.
bool SameItem(IMFAttributes* a, IMFAttributes* b, REFGUID key) {
  PROPVARIANT value;
  PropVariantInit(&value);
  if (FAILED(a->GetItem(key, &value))) return FAILED(b->GetItem(key, nullptr));  // absent from both
  BOOL same = FALSE;
  b->CompareItem(key, value, &same);
  PropVariantClear(&value);
  return same != FALSE;
}

class MediaType final : public AttributesImpl<IMFMediaType> {
  MKV_PLATFORM_REFCOUNTED

 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    void* match = (riid == IID_IUnknown || riid == IID_IMFAttributes || riid == IID_IMFMediaType)
                      ? static_cast<IMFMediaType*>(this)
                      : nullptr;
    return AnswerInterface(this, ppv, match);
  }
  HRESULT STDMETHODCALLTYPE GetMajorType(GUID* pguidMajorType) override {
    if (!pguidMajorType) return E_INVALIDARG;
    // If no major type has been set, the store's error goes back to the caller.
    return m_store.GetGUID(MF_MT_MAJOR_TYPE, pguidMajorType);
  }
  // A type is compressed unless it says that all of its samples are independent.
  HRESULT STDMETHODCALLTYPE IsCompressedFormat(BOOL* pfCompressed) override {
    if (!pfCompressed) return E_INVALIDARG;
    UINT32 independent = 0;
    *pfCompressed = FAILED(m_store.GetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, &independent)) || !independent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsEqual(IMFMediaType* pIMediaType, DWORD* pdwFlags) override {
    if (!pIMediaType || !pdwFlags) return E_INVALIDARG;
    DWORD flags = 0;
    if (SameItem(this, pIMediaType, MF_MT_MAJOR_TYPE)) flags |= MF_MEDIATYPE_EQUAL_MAJOR_TYPES;
    if (SameItem(this, pIMediaType, MF_MT_SUBTYPE)) flags |= MF_MEDIATYPE_EQUAL_FORMAT_TYPES;
    // This comparison covers the major type and subtype as well. Two types that differ only in
    // subtype therefore lose both EQUAL_FORMAT_TYPES and EQUAL_FORMAT_DATA, while a difference in
    // user data alone clears only EQUAL_FORMAT_USER_DATA.
    if (SameItemsExcept(this, pIMediaType, {MF_MT_USER_DATA})) flags |= MF_MEDIATYPE_EQUAL_FORMAT_DATA;
    if (SameItem(this, pIMediaType, MF_MT_USER_DATA)) flags |= MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
    *pdwFlags = flags;
    constexpr DWORD all = MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_TYPES |
                          MF_MEDIATYPE_EQUAL_FORMAT_DATA | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
    // S_FALSE is a success code, so callers must compare with S_OK or look at the flags; SUCCEEDED
    // holds for unequal types too.
    return flags == all ? S_OK : S_FALSE;
  }
  // Format-block representations are not offered off Windows; nothing here needs them.
  HRESULT STDMETHODCALLTYPE GetRepresentation(GUID, LPVOID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FreeRepresentation(GUID, LPVOID) override { return E_NOTIMPL; }

 private:
  ~MediaType() = default;
};

}  // namespace
}  // namespace platform::mf

HRESULT MFCreateMediaType(IMFMediaType** ppMFType) {
  if (!ppMFType) return E_INVALIDARG;
  *ppMFType = new (std::nothrow) platform::mf::MediaType;
  return *ppMFType ? S_OK : E_OUTOFMEMORY;
}
