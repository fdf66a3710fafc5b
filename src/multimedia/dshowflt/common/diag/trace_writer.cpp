#include "common/diag/trace_writer.h"

#include <new>

#include "common/diag/trace_section.h"

namespace {

constexpr DWORD kFlushPeriodMs = 500;
constexpr DWORD kMinWriteIntervalMs = 51;
constexpr DWORD kFileRetryMs = 1000;

class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
  ~CriticalSectionLock() { LeaveCriticalSection(&m_cs); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CRITICAL_SECTION& m_cs;
};

PVOID AtomicRead(PVOID volatile* p) { return InterlockedCompareExchangePointer(p, nullptr, nullptr); }

void CALLBACK FlushTimerCallback(PVOID writer, BOOLEAN) { FlushTimer(static_cast<CTraceWriter*>(writer)); }

// Appends text with every line end (LF, CR or CR LF) written as CR LF.
HRESULT AppendWithCrLf(CHeapBuffer& buffer, const char* text) {
  static const char kCrLf[] = {'\r', '\n'};
  const char* piece = text;
  for (const char* p = text;; ++p) {
    if (*p != '\r' && *p != '\n' && *p != 0) continue;
    HRESULT hr = buffer.Append({piece, static_cast<size_t>(p - piece)});
    if (FAILED(hr) || *p == 0) return hr;
    hr = buffer.Append(kCrLf);
    if (FAILED(hr)) return hr;
    if (p[0] == '\r' && p[1] == '\n') ++p;
    piece = p + 1;
  }
}

void StartFlushTimer(CTraceWriter* writer, CTraceSettings& module) {
  HANDLE queue = CreateTimerQueue();
  if (!queue) return;
  if (InterlockedCompareExchangePointer(&writer->timerQueue, queue, nullptr) != nullptr) {
    DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE);  // another thread was first
    return;
  }
  InterlockedExchangePointer(&writer->timerOwner, &module);
  HANDLE timer = nullptr;
  if (CreateTimerQueueTimer(&timer, queue, FlushTimerCallback, writer, kFlushPeriodMs, kFlushPeriodMs,
                            WT_EXECUTEDEFAULT)) {
    InterlockedExchangePointer(&writer->timer, timer);
    return;
  }
  InterlockedExchangePointer(&writer->timerOwner, nullptr);
  InterlockedExchangePointer(&writer->timerQueue, nullptr);
  DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE);
}

// Deletes the flush timer if this module created it, waiting for a running flush to end.
void StopFlushTimer(CTraceWriter* writer, CTraceSettings& module) {
  if (AtomicRead(&writer->timerOwner) != &module) return;
  // Counting ourselves as a running callback keeps new flushes from starting.
  LONG running = InterlockedIncrement(&writer->callbacksRunning);
  HANDLE timer = InterlockedExchangePointer(&writer->timer, nullptr);
  HANDLE queue = InterlockedExchangePointer(&writer->timerQueue, nullptr);
  if (timer) DeleteTimerQueueTimer(queue, timer, INVALID_HANDLE_VALUE);
  if (queue) DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE);
  InterlockedExchangePointer(&writer->timerOwner, nullptr);
  if (running > 1)
    for (int i = 0; i < 100 && InterlockedCompareExchange(&writer->callbacksRunning, 0, 0) > 1; ++i) Sleep(10);
  InterlockedDecrement(&writer->callbacksRunning);
}

void WritePendingAndDelete(CTraceWriter* writer, CTraceSettings& module) {
  if (!writer->pending) return;
  if (writer->pending->Size() > 0) WriteToFile(writer, module, writer->pending->Contents());
  writer->pending->Clear();
  writer->sinceLastWrite.Restart();
  // The buffer's functions belong to the module that made it, so it goes with each detach.
  delete writer->pending;
  writer->pending = nullptr;
}

// Turns "dir" into "dir\name" (the path's own file name, after the path's own separator; a
// slash when it has none, which every host accepts) in place.
bool RedirectIntoDirectory(WCHAR (&path)[MAX_PATH]) {
  size_t length = platform::WideLength(path);
  size_t nameStart = 0;
  WCHAR separator = '/';
  for (size_t i = 0; i < length; ++i)
    if (path[i] == '\\' || path[i] == '/') {
      nameStart = i + 1;
      separator = path[i];
    }
  size_t nameLength = length - nameStart;
  if (nameLength == 0 || length + 1 + nameLength >= MAX_PATH) return false;
  path[length] = separator;
  for (size_t i = 0; i < nameLength; ++i) path[length + 1 + i] = path[nameStart + i];
  path[length + 1 + nameLength] = 0;
  return true;
}

bool IsOrMakeDirectory(const WCHAR* path) {
  DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  char narrow[MAX_PATH * 4];
  if (WideCharToMultiByte(CP_ACP, 0, path, -1, narrow, static_cast<int>(sizeof narrow), nullptr, nullptr) <= 0)
    return false;
  return CreateDirectoryA(narrow, nullptr) != FALSE;
}

HANDLE OpenTraceFile(const WCHAR* path) {
  return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

CTraceWriter::CTraceWriter() { InitializeCriticalSection(&lock); }

CTraceWriter::~CTraceWriter() {
  delete pending;
  DeleteCriticalSection(&lock);
}

void* CTraceWriter::operator new(size_t bytes) noexcept { return HeapAlloc(GetProcessHeap(), 0, bytes); }

void CTraceWriter::operator delete(void* object) noexcept {
  if (object) HeapFree(GetProcessHeap(), 0, object);
}

CTraceWriterRef::CTraceWriterRef(CTraceSettings& module) : settings(module) { InitializeCriticalSection(&lock); }

CTraceWriterRef::~CTraceWriterRef() { DeleteCriticalSection(&lock); }

CTraceWriter* AttachWriter(CTraceWriterRef& ref, const WCHAR* path, int layout) {
  if (CTraceWriter* held = ref.writer.load()) return held;
  if (ref.shuttingDown.load()) return nullptr;
  CriticalSectionLock guard(ref.lock);
  if (CTraceWriter* held = ref.writer.load()) return held;
  if (ref.shuttingDown.load()) return nullptr;

  HANDLE section = OpenTraceSection(path, layout);
  if (!section) return nullptr;
  CTraceWriter* writer = nullptr;
  {
    CTraceSectionView view(section);
    // Bounded like DetachWriter: a module that died holding the lock must not hang us forever.
    if (view && view.Lock(kTraceSpinLockWaitMs)) {
      writer = view.Writer();
      if (!writer) {
        writer = new CTraceWriter;
        view.SetWriter(writer);
      }
      if (writer) {
        InterlockedIncrement(&writer->refCount);
        ref.writer.store(writer);
      }
      view.Unlock();
    }
  }
  if (writer)
    ref.section = section;
  else
    CloseHandle(section);
  return writer;
}

void DetachWriter(CTraceWriterRef& ref) {
  CriticalSectionLock guard(ref.lock);
  if (CTraceWriter* writer = ref.writer.load()) {
    CTraceSectionView view(ref.section);
    if (view) {
      bool locked = view.Lock(kTraceSpinLockWaitMs);
      // When this was the last reference, the next module to attach makes a new writer.
      if (ReleaseWriter(writer, ref.settings) == 0) view.ClearWriter(writer);
      if (locked) view.Unlock();
    } else {
      ReleaseWriter(writer, ref.settings);
    }
    ref.writer.store(nullptr);
  }
  if (ref.section) {
    CloseHandle(ref.section);
    ref.section = nullptr;
  }
}

LONG ReleaseWriter(CTraceWriter* writer, CTraceSettings& module) {
  LONG old = InterlockedDecrement(&writer->refCount) + 1;
  bool locked = false;
  for (DWORD waited = 0;; waited += 100) {
    if (TryEnterCriticalSection(&writer->lock)) {
      locked = true;
      break;
    }
    if (waited > 1000) break;
    Sleep(100);
  }
  if (locked) {
    WritePendingAndDelete(writer, module);
    LeaveCriticalSection(&writer->lock);
    StopFlushTimer(writer, module);
  }
  if (old == 1) {
    WritePendingAndDelete(writer, module);
    delete writer;
  }
  return old - 1;
}

void AppendText(CTraceWriter* writer, const char* text, CTraceSettings& module) {
  if (!writer || !text) return;
  CriticalSectionLock guard(writer->lock);
  if (!writer->pending) {
    writer->pending = new CHeapBuffer;
    if (!writer->pending) return;
  }
  AppendWithCrLf(*writer->pending, text);
  if (!AtomicRead(&writer->timerQueue)) StartFlushTimer(writer, module);
}

void FlushTimer(CTraceWriter* writer) {
  if (InterlockedIncrement(&writer->callbacksRunning) == 1) {
    auto* owner = static_cast<CTraceSettings*>(AtomicRead(&writer->timerOwner));
    CHeapBuffer local;
    {
      CriticalSectionLock guard(writer->lock);
      if (writer->pending && writer->pending->Size() > 0 &&
          writer->sinceLastWrite.ElapsedMilliseconds() >= kMinWriteIntervalMs)
        local.Swap(writer->pending);
    }
    if (local.Size() > 0 && owner) {
      WriteToFile(writer, *owner, local.Contents());
      local.Clear();
      CriticalSectionLock guard(writer->lock);
      writer->sinceLastWrite.Restart();
    }
  }
  InterlockedDecrement(&writer->callbacksRunning);
}

void WriteToFile(CTraceWriter* writer, CTraceSettings& module, std::span<const char> bytes) {
  DWORD start = GetTickCount();
  HANDLE file = OpenTraceFile(module.tracePath);
  while (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
      // The path may be a directory (or creatable as one where files are not allowed): then the
      // trace goes into it under the path's own file name, from now on. This happens once per
      // writer; the exchange keeps two threads from redirecting twice.
      if (InterlockedCompareExchange(&writer->redirectAllowed, 0, 0) == 0 || !IsOrMakeDirectory(module.tracePath))
        break;
      if (InterlockedExchange(&writer->redirectAllowed, 0) == 0 || !RedirectIntoDirectory(module.tracePath)) break;
      file = OpenTraceFile(module.tracePath);
      continue;
    }
    // Another writer (another module's flush, or a reader that does not share) has the file:
    // retry for a while, redirected or not.
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) || GetTickCount() - start > kFileRetryMs)
      break;
    Sleep(1);
    file = OpenTraceFile(module.tracePath);
  }
  if (file == INVALID_HANDLE_VALUE) return;  // the bytes are dropped

  LARGE_INTEGER size;
  DWORD written = 0;
  if (GetFileSizeEx(file, &size) && size.QuadPart == 0) {
    static const char kByteOrderMark[] = {'\xEF', '\xBB', '\xBF'};
    WriteFile(file, kByteOrderMark, sizeof kByteOrderMark, &written, nullptr);
  }
  LARGE_INTEGER end;
  end.QuadPart = 0;
  SetFilePointerEx(file, end, nullptr, FILE_END);
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}
