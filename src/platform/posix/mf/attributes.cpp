// MFCreateAttributes: a plain attribute store.
#include "attribute_store.h"
#include "com_object.h"

namespace platform::mf {
namespace {

// Creates a bare attribute object: AttributesImpl supplies the attribute methods and the macro the
// reference count, leaving only interface lookup here.
class Attributes final : public AttributesImpl<IMFAttributes> {
  MKV_PLATFORM_REFCOUNTED

 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    void* match = (riid == IID_IUnknown || riid == IID_IMFAttributes) ? static_cast<IMFAttributes*>(this) : nullptr;
    return AnswerInterface(this, ppv, match);
  }

 private:
  ~Attributes() = default;
};

}  // namespace
}  // namespace platform::mf

HRESULT MFCreateAttributes(IMFAttributes** ppMFAttributes, UINT32 cInitialSize) {
  if (!ppMFAttributes) return E_POINTER;
  *ppMFAttributes = new (std::nothrow) platform::mf::Attributes;
  // The count starts at one, so the caller already owns the reference it receives.
  return *ppMFAttributes ? S_OK : E_OUTOFMEMORY;
}
