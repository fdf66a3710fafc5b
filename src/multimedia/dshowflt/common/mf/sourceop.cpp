/*
 * Builds the reference-counted operations that wait in the queue, each with a PROPVARIANT value
 * and, for a start, a presentation descriptor. The create functions hand over a count of 1, and
 * the destructors free what the operation holds.
 */
#include "common/mf/sourceop.h"

#include <new>

SourceOp::SourceOp(Operation op) : m_op(op) { PropVariantInit(&m_data); }

SourceOp::~SourceOp() { PropVariantClear(&m_data); }

HRESULT SourceOp::CreateOp(Operation op, SourceOp** ppOp) {
  if (!ppOp) return E_POINTER;
  *ppOp = new (std::nothrow) SourceOp(op);
  return *ppOp ? S_OK : E_OUTOFMEMORY;
}

HRESULT SourceOp::CreateStartOp(IMFPresentationDescriptor* pPD, const PROPVARIANT* pvarStartPos, SourceOp** ppOp) {
  if (!ppOp) return E_POINTER;
  *ppOp = nullptr;
  SourceOp* pOp = new (std::nothrow) StartOp(pPD);
  if (!pOp) return E_OUTOFMEMORY;
  // Without a start position the value stays VT_EMPTY from the constructor.
  HRESULT hr = pvarStartPos ? pOp->SetData(*pvarStartPos) : S_OK;
  if (FAILED(hr)) {
    // Drops the only reference, so the StartOp is deleted and gives back the descriptor too.
    pOp->Release();
    return hr;
  }
  *ppOp = pOp;
  return S_OK;
}

HRESULT SourceOp::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown) {
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG SourceOp::AddRef() { return InterlockedIncrement(&m_cRef); }

ULONG SourceOp::Release() {
  LONG count = InterlockedDecrement(&m_cRef);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT SourceOp::SetData(const PROPVARIANT& var) {
  PROPVARIANT copy;
  PropVariantInit(&copy);
  // Copying into a local first keeps the old value intact on failure, and lets var refer to m_data
  // itself.
  HRESULT hr = PropVariantCopy(&copy, &var);
  if (FAILED(hr)) return hr;
  PropVariantClear(&m_data);
  // The assignment hands over whatever the copy owns, so copy must not be cleared afterwards.
  m_data = copy;
  return S_OK;
}

StartOp::StartOp(IMFPresentationDescriptor* pPD) : SourceOp(OP_START), m_pPD(pPD) {
  if (m_pPD) m_pPD->AddRef();
}

StartOp::~StartOp() {
  if (m_pPD) m_pPD->Release();
}

HRESULT StartOp::GetPresentationDescriptor(IMFPresentationDescriptor** ppPD) {
  if (!ppPD) return E_POINTER;
  *ppPD = m_pPD;
  // The caller's pointer has already been set to null here.
  if (!m_pPD) return E_UNEXPECTED;
  m_pPD->AddRef();
  return S_OK;
}
