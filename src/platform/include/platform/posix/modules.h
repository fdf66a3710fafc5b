// Module handles and exported functions for non-Windows hosts: a small table of the system
// modules the product looks functions up in at run time ("gdi32.dll", "kernel32.dll"). Tests
// can remove or replace entries to see how the product copes with a missing function.
#pragma once

#include "platform/posix/types.h"

// The handle of a module in the table (the name is matched ignoring ASCII case; ".dll" is
// assumed when the name has no extension); null and ERROR_MOD_NOT_FOUND otherwise.
HMODULE GetModuleHandleA(LPCSTR moduleName);
// The function of that name; null and ERROR_PROC_NOT_FOUND when the module does not export it.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

namespace platform {
// Test hooks. A removed module is no longer found by GetModuleHandleA; a removed export no
// longer by GetProcAddress; a replaced export returns `function` instead. Restore puts the
// table back as it started.
void RemoveModule(const char* moduleName);
void RemoveModuleExport(const char* moduleName, const char* procName);
void ReplaceModuleExport(const char* moduleName, const char* procName, FARPROC function);
void RestoreModules();
}  // namespace platform
