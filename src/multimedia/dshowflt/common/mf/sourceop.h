// SourceOp: one operation of the media source, queued and carried out later on a work-queue
// thread (see OpQueue). StartOp adds the presentation descriptor given to Start.
#pragma once

#include "platform/win32.h"

class SourceOp : public IUnknown {
 public:
  enum Operation {
    OP_START = 0,
    OP_PAUSE = 1,
    OP_STOP = 2,
    OP_REQUEST_DATA = 3,
    OP_END_OF_STREAM = 4,
  };

  // A plain operation with a count of 1, or E_OUTOFMEMORY.
  static HRESULT CreateOp(Operation op, SourceOp** ppOp);
  // A StartOp holding the descriptor and a copy of the start position.
  static HRESULT CreateStartOp(IMFPresentationDescriptor* pPD, const PROPVARIANT* pvarStartPos, SourceOp** ppOp);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  Operation Op() const { return m_op; }
  // A copy of the value; VT_EMPTY until set.
  HRESULT SetData(const PROPVARIANT& var);
  const PROPVARIANT& Data() const { return m_data; }
  // The track number of the stream that asked for data (OP_REQUEST_DATA only).
  void SetTrackNumber(UINT32 trackNumber) { m_trackNumber = trackNumber; }
  UINT32 TrackNumber() const { return m_trackNumber; }

 protected:
  explicit SourceOp(Operation op);
  virtual ~SourceOp();

  LONG m_cRef = 1;
  Operation m_op;
  PROPVARIANT m_data;
  UINT32 m_trackNumber = 0;
};

class StartOp : public SourceOp {
 public:
  explicit StartOp(IMFPresentationDescriptor* pPD);
  // The descriptor with a new reference (E_UNEXPECTED if there is none).
  HRESULT GetPresentationDescriptor(IMFPresentationDescriptor** ppPD);

 protected:
  ~StartOp() override;

  IMFPresentationDescriptor* m_pPD;  // counted
};
