// Named file mappings, timer queues and the process's handle count for non-Windows hosts.
// Mappings are backed by process memory only (the paging-file kind, INVALID_HANDLE_VALUE as the
// file): a name is shared by the handles of this process, which is all the product needs.
#pragma once

#include "platform/posix/files.h"
#include "platform/posix/types.h"

#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04

#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

#ifndef ERROR_LOCK_VIOLATION
#define ERROR_LOCK_VIOLATION 33L
#endif
#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487L
#endif
#ifndef ERROR_IO_PENDING
#define ERROR_IO_PENDING 997L
#endif
#ifndef ERROR_MAPPED_ALIGNMENT
#define ERROR_MAPPED_ALIGNMENT 1132L
#endif

// The current process's pseudo handle; closing it has no effect.
inline HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }
// Counts the open handles of the layer (files, mappings, timer queues ...) of the current process.
BOOL GetProcessHandleCount(HANDLE process, PDWORD handleCount);

// As documented: opening an existing name returns a new handle to the same section and sets
// ERROR_ALREADY_EXISTS; the section lives while a handle or a view of it remains. Sections are
// zero-filled and rounded up to whole pages. Only file == INVALID_HANDLE_VALUE is supported.
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name);
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T numberOfBytesToMap);
BOOL UnmapViewOfFile(LPCVOID baseAddress);

// Timer queues. Each queue runs its callbacks on a thread of its own, one at a time; the default
// queue (a null queue handle) is one more such queue that lives as long as the process.
#define WT_EXECUTEDEFAULT 0x00000000
#define WT_EXECUTEONLYONCE 0x00000008
#define WT_EXECUTELONGFUNCTION 0x00000010
#define WT_EXECUTEINTIMERTHREAD 0x00000020

using WAITORTIMERCALLBACK = void (*)(PVOID parameter, BOOLEAN timerOrWaitFired);

HANDLE CreateTimerQueue();
// The first call comes after dueTime ms, then every period ms (0: once).
BOOL CreateTimerQueueTimer(PHANDLE newTimer, HANDLE timerQueue, WAITORTIMERCALLBACK callback, PVOID parameter,
                           DWORD dueTime, DWORD period, ULONG flags);
// completionEvent INVALID_HANDLE_VALUE waits for a running callback to return (except when called
// from that callback); null returns at once, failing with ERROR_IO_PENDING while a callback still
// runs. Event handles are not supported here (ERROR_INVALID_PARAMETER).
BOOL DeleteTimerQueueTimer(HANDLE timerQueue, HANDLE timer, HANDLE completionEvent);
BOOL DeleteTimerQueueEx(HANDLE timerQueue, HANDLE completionEvent);
