// The trace file writer that all modules of one process share, and each module's reference to
// it. The writer lives on the process heap and is found through the named trace section, so
// any module may create it and the last one to detach frees it.
//
// Locks: a module's reference lock, then the section's spin lock, then the writer's lock. File
// writes and the deletion of the flush timer happen outside the writer's lock (the timer
// callback takes it).
#pragma once

#include <atomic>
#include <span>

#include "common/diag/buffer.h"
#include "common/diag/stopwatch.h"
#include "common/diag/trace_settings.h"
#include "platform/win32.h"

struct CTraceWriter {
  CTraceWriter();
  ~CTraceWriter();
  CTraceWriter(const CTraceWriter&) = delete;
  CTraceWriter& operator=(const CTraceWriter&) = delete;
  static void* operator new(size_t bytes) noexcept;  // on the process heap; null when exhausted
  static void operator delete(void* object) noexcept;

  CRITICAL_SECTION lock;              // guards pending and sinceLastWrite
  CHeapBuffer* pending = nullptr;     // text not yet written, made on first use
  CStopwatch sinceLastWrite;
  LONG volatile refCount = 0;         // attached modules
  // The flush timer and the settings of the module that created it (atomic exchanges).
  PVOID volatile timerQueue = nullptr;
  PVOID volatile timer = nullptr;
  PVOID volatile timerOwner = nullptr;  // CTraceSettings*
  LONG volatile callbacksRunning = 0;   // keeps flushes from running twice at once
  LONG volatile redirectAllowed = 1;    // the directory redirect of WriteToFile happens once
};

// One per module: how the module reaches the shared writer.
class CTraceWriterRef {
 public:
  explicit CTraceWriterRef(CTraceSettings& module);
  ~CTraceWriterRef();
  CTraceWriterRef(const CTraceWriterRef&) = delete;
  CTraceWriterRef& operator=(const CTraceWriterRef&) = delete;

  CRITICAL_SECTION lock;           // serialises attaching and detaching
  HANDLE section = nullptr;        // kept open while attached, which keeps the section alive
  std::atomic<CTraceWriter*> writer{nullptr};
  std::atomic<bool> shuttingDown{false};
  CTraceSettings& settings;        // the module's settings block
};

// How long attaching and detaching wait for the section's spin lock.
inline constexpr DWORD kTraceSpinLockWaitMs = 1000;

// The writer for the path, creating it when this is the first module; null when the module is
// shutting down or the section cannot be had.
CTraceWriter* AttachWriter(CTraceWriterRef& ref, const WCHAR* path, int layout);
// At module unload: releases the module's reference and closes its section handle.
void DetachWriter(CTraceWriterRef& ref);
// Drops one reference of `module`; the last one writes what is pending and frees the writer.
// Returns the references that remain.
LONG ReleaseWriter(CTraceWriter* writer, CTraceSettings& module);
// Queues text (line ends become CR LF) and starts the flush timer when there is none.
void AppendText(CTraceWriter* writer, const char* text, CTraceSettings& module);
// The timer's work: writes the pending text unless the last write was less than 51 ms ago.
void FlushTimer(CTraceWriter* writer);
// Appends bytes to module.tracePath (a new file gets a UTF-8 byte order mark first).
void WriteToFile(CTraceWriter* writer, CTraceSettings& module, std::span<const char> bytes);
