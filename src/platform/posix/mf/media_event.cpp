// MFCreateMediaEvent: an event type, extended type, status and value, plus attributes of its own.
#include "attribute_store.h"
#include "block_pool.h"
#include "com_object.h"

namespace platform::mf {
namespace {

// Holds what one event reports, fixed once it is handed out. MFCreateMediaEvent constructs the
// object, has Init copy the value in and only then gives it to the caller, so the getters read
// these fields without a lock.
class MediaEvent final : public AttributesImpl<IMFMediaEvent>, public PooledObject {
  MKV_PLATFORM_REFCOUNTED

 public:
  MediaEvent(MediaEventType type, REFGUID extendedType, HRESULT status)
      : m_type(type), m_extendedType(extendedType), m_status(status) {
    // Must come before Init: the destructor clears the value even when Init fails or copies
    // nothing.
    PropVariantInit(&m_value);
  }
  // The event owns its copy, so a caller may pass a borrowed pointer, as QueueEventParamUnk does;
  // null leaves the value empty.
  HRESULT Init(const PROPVARIANT* value) { return value ? PropVariantCopy(&m_value, value) : S_OK; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    void* match = (riid == IID_IUnknown || riid == IID_IMFAttributes || riid == IID_IMFMediaEvent)
                      ? static_cast<IMFMediaEvent*>(this)
                      : nullptr;
    return AnswerInterface(this, ppv, match);
  }
  HRESULT STDMETHODCALLTYPE GetType(MediaEventType* pmet) override {
    if (!pmet) return E_POINTER;
    *pmet = m_type;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetExtendedType(GUID* pguidExtendedType) override {
    if (!pguidExtendedType) return E_POINTER;
    *pguidExtendedType = m_extendedType;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStatus(HRESULT* phrStatus) override {
    if (!phrStatus) return E_POINTER;
    *phrStatus = m_status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValue(PROPVARIANT* pvValue) override {
    if (!pvValue) return E_POINTER;
    // The caller gets its own copy, to be released with PropVariantClear.
    return PropVariantCopy(pvValue, &m_value);
  }

 private:
  ~MediaEvent() { PropVariantClear(&m_value); }

  const MediaEventType m_type;
  const GUID m_extendedType;
  const HRESULT m_status;
  PROPVARIANT m_value;
};

}  // namespace
}  // namespace platform::mf

HRESULT MFCreateMediaEvent(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                           const PROPVARIANT* pvValue, IMFMediaEvent** ppEvent) {
  if (!ppEvent) return E_INVALIDARG;
  *ppEvent = nullptr;
  platform::ComPtr<platform::mf::MediaEvent> event;
  // A new object's count is already 1; Attach takes over that reference without adding another.
  event.Attach(new (std::nothrow) platform::mf::MediaEvent(met, guidExtendedType, hrStatus));
  if (!event) return E_OUTOFMEMORY;
  HRESULT hr = event->Init(pvValue);
  // The ComPtr still owns the event, so returning here destroys it and *ppEvent stays null.
  if (FAILED(hr)) return hr;
  *ppEvent = event.Detach();
  return S_OK;
}
