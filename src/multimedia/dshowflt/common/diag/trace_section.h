// The named section through which the modules of one process find their shared trace writer.
// Its name holds the process id, the layout number of the writer and the trace path, so only
// modules that agree on all three share a writer.
#pragma once

#include "platform/win32.h"

struct CTraceWriter;
class CBuffer;

// The layout number: modules share a writer only when they agree on its layout.
inline constexpr int kTraceWriterLayout = 322;

// The section's two words (8 bytes on 32-bit Windows, 16 with the padding on 64-bit Windows;
// only modules of one process, thus of one width, share it). The spin lock is taken by
// incrementing it to 1; a higher value means another module holds it.
struct CTraceSectionData {
  PVOID volatile writer;  // the CTraceWriter, or null when there is none
  LONG volatile spinLock;
};
static_assert(sizeof(void*) != 4 || sizeof(CTraceSectionData) == 8, "two 32-bit words on 32-bit Windows");
static_assert(sizeof(void*) != 8 || sizeof(CTraceSectionData) == 16, "a pointer and a padded LONG on 64-bit");

// "%08X.%d.%s" of process id, layout and path, with every backslash turned into a slash
// (backslashes separate namespaces in object names).
HRESULT FormatTraceSectionName(CBuffer& name, const WCHAR* tracePath, int layout);
// Creates or opens the section for the path; null on failure.
HANDLE OpenTraceSection(const WCHAR* tracePath, int layout);

// A read/write view of the section for as long as the object lives.
class CTraceSectionView {
 public:
  explicit CTraceSectionView(HANDLE section);
  ~CTraceSectionView();
  CTraceSectionView(const CTraceSectionView&) = delete;
  CTraceSectionView& operator=(const CTraceSectionView&) = delete;

  explicit operator bool() const { return m_data != nullptr; }
  CTraceSectionData* operator->() const { return m_data; }

  // Takes the spin lock, sleeping 10 ms between attempts; with maxWaitMs set, gives up after about
  // that long (a module that died holding the lock must not hang the process). True when taken.
  bool Lock(DWORD maxWaitMs);
  void Unlock();

  CTraceWriter* Writer() const;
  void SetWriter(CTraceWriter* writer);
  // Sets the writer to null if it still is `writer`.
  void ClearWriter(CTraceWriter* writer);

 private:
  CTraceSectionData* m_data;
};
