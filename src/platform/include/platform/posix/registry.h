// The registry for non-Windows hosts: one process-wide in-memory tree under the three roots the
// product writes to (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE), reached through
// the narrow (ANSI) functions. As on Windows, key and value names compare without regard to
// ASCII case, "\" separates key names, and a value named by null or "" is the key's default.
// Functions return Win32 error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA ...).
#pragma once

#include "platform/posix/files.h"  // SECURITY_ATTRIBUTES
#include "platform/posix/types.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))

// Error codes met only in registry work.
#define ERROR_BAD_PATHNAME 161L
#define ERROR_NOACCESS 998L
#define ERROR_KEY_DELETED 1018L

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F
// The registry views of 64-bit Windows. This registry has one view, as 32-bit Windows has:
// the flags are accepted and change nothing.
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                        const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegCloseKey(HKEY key);
// Stores `size` bytes of data as given (for strings the caller includes the terminator).
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// Null data asks for the size; a short buffer gives ERROR_MORE_DATA with the size needed.
// Data is returned as stored: a string value is not terminated unless it was stored so.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);
LSTATUS RegDeleteKeyValueA(HKEY key, LPCSTR subKey, LPCSTR valueName);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some, as on Windows).
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Deletes the subkey and everything below it; with a null subkey, only the key's contents.
LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey);
// Subkeys and values in the order of their names (ASCII case ignored); ERROR_NO_MORE_ITEMS past
// the last. Name sizes are in characters, without the terminator on return.
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR keyClass,
                      LPDWORD classSize, LPFILETIME lastWriteTime);
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD dataSize);

namespace platform {
// Test hooks. ResetRegistry empties the three roots and clears every denial.
void ResetRegistry();
// Creating, or writing values under, the key `path` below `root` (or any key beneath it) fails
// with ERROR_ACCESS_DENIED from now on, as for a key the user may not write.
void DenyRegistryWrites(HKEY root, const char* path);
}  // namespace platform
