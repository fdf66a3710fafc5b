// TEMPORARY: stands in for the byte stream handler until MKVByteStreamHandler lands in
// mkv/mfsource/. The handler's own CreateHandler replaces this file; delete it then. Until
// then the class factory is served normally but creates nothing.
#include "mkv/mfsource/mkvbytestreamhandler.h"

HRESULT CreateHandler(IUnknown*, REFIID, void** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
