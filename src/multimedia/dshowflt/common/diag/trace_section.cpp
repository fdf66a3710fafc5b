/*
 * Names, opens and maps the section, then works on its two shared words with interlocked calls,
 * since several modules may touch them at once. A view must be tested before use, because the lock
 * and writer methods dereference the mapping unchecked.
 */
#include "common/diag/trace_section.h"

#include "common/diag/buffer.h"

HRESULT FormatTraceSectionName(CBuffer& name, const WCHAR* tracePath, int layout) {
  if (!tracePath) return E_POINTER;
  // The path in the narrow code page (up to 4 bytes per UTF-16 unit).
  char narrow[MAX_PATH * 4];
  int n = WideCharToMultiByte(CP_ACP, 0, tracePath, -1, narrow, static_cast<int>(sizeof narrow), nullptr, nullptr);
  if (n <= 0) return E_INVALIDARG;
  HRESULT hr = name.Print("%08X.%d.%s", static_cast<unsigned>(GetCurrentProcessId()), layout, narrow);
  if (FAILED(hr)) return hr;
  for (int i = 0; i < name.Size(); ++i)
    if (name.Data()[i] == '\\') name.Data()[i] = '/';
  return S_OK;
}

HANDLE OpenTraceSection(const WCHAR* tracePath, int layout) {
  CBuffer name;
  if (FAILED(FormatTraceSectionName(name, tracePath, layout))) return nullptr;
  // An existing section of that name is opened as it is; a new one starts zeroed, which means no
  // writer and a free lock.
  return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(CTraceSectionData),
                            name.Data());
}

CTraceSectionView::CTraceSectionView(HANDLE section)
    : m_data(section ? static_cast<CTraceSectionData*>(MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0,
                                                                     sizeof(CTraceSectionData)))
                     : nullptr) {}

CTraceSectionView::~CTraceSectionView() {
  if (m_data) UnmapViewOfFile(m_data);
}

bool CTraceSectionView::Lock(DWORD maxWaitMs) {
  if (InterlockedIncrement(&m_data->spinLock) == 1) return true;
  for (DWORD waited = 0;; waited += 10) {
    // Without this step back the count would never return to 0, and no later increment could yield
    // 1. It also comes before the timeout return, so a failed Lock must not be paired with Unlock.
    InterlockedDecrement(&m_data->spinLock);  // not ours: step back while we wait
    // With maxWaitMs 25 the checks see 0, 10, 20 and 30, so it gives up after three sleeps.
    if (maxWaitMs != INFINITE && waited >= maxWaitMs) return false;
    Sleep(10);
    if (InterlockedIncrement(&m_data->spinLock) == 1) return true;
  }
}

void CTraceSectionView::Unlock() { InterlockedDecrement(&m_data->spinLock); }

CTraceWriter* CTraceSectionView::Writer() const {
  // Exchanging null for null changes nothing and returns the current pointer atomically.
  return static_cast<CTraceWriter*>(InterlockedCompareExchangePointer(&m_data->writer, nullptr, nullptr));
}

void CTraceSectionView::SetWriter(CTraceWriter* writer) { InterlockedExchangePointer(&m_data->writer, writer); }

void CTraceSectionView::ClearWriter(CTraceWriter* writer) {
  // The comparison leaves a different writer, stored in the meantime, in place.
  InterlockedCompareExchangePointer(&m_data->writer, nullptr, writer);
}
