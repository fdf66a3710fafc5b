// Stream descriptors with their media type handlers, and presentation descriptors over them.
#include <mutex>
#include <vector>

#include "attribute_store.h"
#include "com_object.h"

namespace platform::mf {
namespace {

// The media types a stream offers, in order, and the one chosen. The types are shared with the
// caller (counted references, not copies), as the platform does.
class MediaTypeHandler final : public IMFMediaTypeHandler {
  MKV_PLATFORM_REFCOUNTED

 public:
  // Kept apart from construction so that a bad entry can be reported as an HRESULT. It must finish
  // before the handler is shared, because m_types is later read without a lock.
  HRESULT Init(DWORD count, IMFMediaType** types) {
    for (DWORD i = 0; i < count; ++i) {
      // Types added before the null entry are released with the handler, which the factory drops
      // on failure.
      if (!types[i]) return E_INVALIDARG;
      m_types.emplace_back(types[i]);
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    void* match = (riid == IID_IUnknown || riid == IID_IMFMediaTypeHandler) ? static_cast<IMFMediaTypeHandler*>(this)
                                                                             : nullptr;
    return AnswerInterface(this, ppv, match);
  }
  // Supported: equal in major type, subtype and format data to one of the offered types.
  HRESULT STDMETHODCALLTYPE IsMediaTypeSupported(IMFMediaType* pMediaType, IMFMediaType** ppMediaType) override {
    if (!pMediaType) return E_POINTER;
    // No closest match is ever offered: the pointer stays null whether the type is supported or
    // not.
    if (ppMediaType) *ppMediaType = nullptr;
    // Differences in user data alone do not matter. The three flags are 1, 2 and 4, so needed is
    // 7: a result of 7 or 15 passes, while 3 (same major type and subtype, other format data) does
    // not.
    constexpr DWORD needed =
        MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_DATA;
    for (const ComPtr<IMFMediaType>& type : m_types) {
      DWORD flags = 0;
      // The return value is not needed, since a partial match is described by the flags. They
      // start at zero, so a call that fails without setting them counts as no match.
      type->IsEqual(pMediaType, &flags);
      if ((flags & needed) == needed) return S_OK;
    }
    return MF_E_INVALIDMEDIATYPE;
  }
  HRESULT STDMETHODCALLTYPE GetMediaTypeCount(DWORD* pdwTypeCount) override {
    if (!pdwTypeCount) return E_POINTER;
    *pdwTypeCount = static_cast<DWORD>(m_types.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMediaTypeByIndex(DWORD dwIndex, IMFMediaType** ppType) override {
    if (!ppType) return E_POINTER;
    *ppType = nullptr;
    // With three types, indexes 0 to 2 succeed and 3 ends the enumeration, so a caller can loop
    // until this error instead of asking for the count.
    if (dwIndex >= m_types.size()) return MF_E_NO_MORE_TYPES;
    m_types[dwIndex].CopyTo(ppType);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCurrentMediaType(IMFMediaType* pMediaType) override {
    if (!pMediaType) return E_POINTER;
    std::lock_guard guard(m_lock);
    // The type is stored as given, without comparing it to the offered list; IsMediaTypeSupported
    // is the separate call for that.
    m_current = pMediaType;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentMediaType(IMFMediaType** ppMediaType) override {
    if (!ppMediaType) return E_POINTER;
    std::lock_guard guard(m_lock);
    *ppMediaType = nullptr;
    if (!m_current) return MF_E_NOT_INITIALIZED;
    // The caller's reference is taken under the lock, so a concurrent SetCurrentMediaType cannot
    // release the type first.
    m_current.CopyTo(ppMediaType);
    return S_OK;
  }
  // The current type's major type, or the first offered type's while none is chosen.
  HRESULT STDMETHODCALLTYPE GetMajorType(GUID* pguidMajorType) override {
    if (!pguidMajorType) return E_POINTER;
    // Holds its own reference, so the type stays alive once the lock is released and GetGUID runs
    // without m_lock held.
    ComPtr<IMFMediaType> type;
    {
      std::lock_guard guard(m_lock);
      type = m_current ? m_current : (m_types.empty() ? nullptr : m_types.front());
    }
    // Reached only when no type is chosen and none was offered.
    if (!type) return MF_E_ATTRIBUTENOTFOUND;
    return type->GetGUID(MF_MT_MAJOR_TYPE, pguidMajorType);
  }

 private:
  ~MediaTypeHandler() = default;

  std::vector<ComPtr<IMFMediaType>> m_types;  // fixed at creation
  std::mutex m_lock;                          // guards m_current
  ComPtr<IMFMediaType> m_current;
};

// Ties a stream identifier to its media type handler, both fixed at construction. The attributes
// inherited from AttributesImpl belong to the descriptor, not to the handler.
class StreamDescriptor final : public AttributesImpl<IMFStreamDescriptor> {
  MKV_PLATFORM_REFCOUNTED

 public:
  StreamDescriptor(DWORD id, ComPtr<MediaTypeHandler> handler) : m_id(id), m_handler(std::move(handler)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    // IMFStreamDescriptor derives from IMFAttributes and IUnknown, so one pointer answers all
    // three ids.
    void* match = (riid == IID_IUnknown || riid == IID_IMFAttributes || riid == IID_IMFStreamDescriptor)
                      ? static_cast<IMFStreamDescriptor*>(this)
                      : nullptr;
    return AnswerInterface(this, ppv, match);
  }
  HRESULT STDMETHODCALLTYPE GetStreamIdentifier(DWORD* pdwStreamIdentifier) override {
    if (!pdwStreamIdentifier) return E_POINTER;
    *pdwStreamIdentifier = m_id;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMediaTypeHandler(IMFMediaTypeHandler** ppMediaTypeHandler) override {
    if (!ppMediaTypeHandler) return E_POINTER;
    *ppMediaTypeHandler = m_handler.Get();
    // The raw pointer above carries no reference, so one is added for the caller. The handler is
    // never null here, because the factory creates it before the descriptor.
    m_handler->AddRef();
    return S_OK;
  }

 private:
  ~StreamDescriptor() = default;

  const DWORD m_id;
  const ComPtr<MediaTypeHandler> m_handler;
};

// The stream descriptors are shared with clones; the selection flags and the attributes are
// each descriptor's own.
class PresentationDescriptor final : public AttributesImpl<IMFPresentationDescriptor> {
  MKV_PLATFORM_REFCOUNTED

 public:
  struct Entry {
    ComPtr<IMFStreamDescriptor> descriptor;
    bool selected;
  };

  explicit PresentationDescriptor(std::vector<Entry> entries) : m_entries(std::move(entries)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    void* match = (riid == IID_IUnknown || riid == IID_IMFAttributes || riid == IID_IMFPresentationDescriptor)
                      ? static_cast<IMFPresentationDescriptor*>(this)
                      : nullptr;
    return AnswerInterface(this, ppv, match);
  }
  HRESULT STDMETHODCALLTYPE GetStreamDescriptorCount(DWORD* pdwDescriptorCount) override {
    if (!pdwDescriptorCount) return E_POINTER;
    *pdwDescriptorCount = static_cast<DWORD>(m_entries.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamDescriptorByIndex(DWORD dwIndex, BOOL* pfSelected,
                                                       IMFStreamDescriptor** ppDescriptor) override {
    // Both outputs are required, even for a caller interested in only one of them.
    if (!pfSelected || !ppDescriptor) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (dwIndex >= m_entries.size()) return E_INVALIDARG;
    *pfSelected = m_entries[dwIndex].selected;
    m_entries[dwIndex].descriptor.CopyTo(ppDescriptor);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SelectStream(DWORD dwDescriptorIndex) override { return Select(dwDescriptorIndex, true); }
  HRESULT STDMETHODCALLTYPE DeselectStream(DWORD dwDescriptorIndex) override {
    return Select(dwDescriptorIndex, false);
  }
  HRESULT STDMETHODCALLTYPE Clone(IMFPresentationDescriptor** ppPresentationDescriptor) override {
    if (!ppPresentationDescriptor) return E_POINTER;
    *ppPresentationDescriptor = nullptr;
    std::vector<Entry> entries;
    {
      std::lock_guard guard(m_lock);
      // Copies the references and flags as one consistent snapshot. Later selections on either
      // object do not reach the other, but changes made to a stream descriptor show in both.
      entries = m_entries;
    }
    ComPtr<PresentationDescriptor> clone;
    // Attach takes over the count of one that a new object starts with; adding another reference
    // would leak the clone.
    clone.Attach(new (std::nothrow) PresentationDescriptor(std::move(entries)));
    if (!clone) return E_OUTOFMEMORY;
    HRESULT hr = m_store.CopyAllItems(clone.Get());
    // On failure the ComPtr releases the half-filled clone and the caller's pointer remains null.
    if (FAILED(hr)) return hr;
    *ppPresentationDescriptor = clone.Detach();
    return S_OK;
  }

 private:
  ~PresentationDescriptor() = default;

  // Shared by SelectStream and DeselectStream. Repeating a selection succeeds and changes nothing.
  HRESULT Select(DWORD index, bool selected) {
    std::lock_guard guard(m_lock);
    if (index >= m_entries.size()) return E_INVALIDARG;
    m_entries[index].selected = selected;
    return S_OK;
  }

  std::mutex m_lock;  // guards the selection flags
  // The list itself never changes after construction, only the flags do, which is why the count is
  // read without the lock.
  std::vector<Entry> m_entries;
};

}  // namespace
}  // namespace platform::mf

using platform::ComPtr;

HRESULT MFCreateStreamDescriptor(DWORD dwStreamIdentifier, DWORD cMediaTypes, IMFMediaType** apMediaTypes,
                                 IMFStreamDescriptor** ppDescriptor) {
  // A null array is accepted when the count is zero, giving a handler with no offered types.
  if (!ppDescriptor || (cMediaTypes && !apMediaTypes)) return E_INVALIDARG;
  *ppDescriptor = nullptr;
  ComPtr<platform::mf::MediaTypeHandler> handler;
  handler.Attach(new (std::nothrow) platform::mf::MediaTypeHandler);
  if (!handler) return E_OUTOFMEMORY;
  // Runs before the descriptor exists, so a descriptor never exposes a partly filled handler.
  HRESULT hr = handler->Init(cMediaTypes, apMediaTypes);
  if (FAILED(hr)) return hr;
  *ppDescriptor = new (std::nothrow) platform::mf::StreamDescriptor(dwStreamIdentifier, handler);
  return *ppDescriptor ? S_OK : E_OUTOFMEMORY;
}

// Every stream starts deselected.
HRESULT MFCreatePresentationDescriptor(DWORD cStreamDescriptors, IMFStreamDescriptor** apStreamDescriptors,
                                       IMFPresentationDescriptor** ppPresentationDescriptor) {
  if (!ppPresentationDescriptor || (cStreamDescriptors && !apStreamDescriptors)) return E_INVALIDARG;
  *ppPresentationDescriptor = nullptr;
  std::vector<platform::mf::PresentationDescriptor::Entry> entries;
  for (DWORD i = 0; i < cStreamDescriptors; ++i) {
    // Returning here releases the descriptors already collected, and no presentation descriptor is
    // created.
    if (!apStreamDescriptors[i]) return E_INVALIDARG;
    entries.push_back({ComPtr<IMFStreamDescriptor>(apStreamDescriptors[i]), false});
  }
  *ppPresentationDescriptor = new (std::nothrow) platform::mf::PresentationDescriptor(std::move(entries));
  return *ppPresentationDescriptor ? S_OK : E_OUTOFMEMORY;
}
