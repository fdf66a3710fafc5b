// Code page conversions and string helpers for non-Windows hosts. Only CP_UTF8 (and CP_ACP,
// CP_OEMCP and CP_THREAD_ACP, which are treated as UTF-8 here) are supported.
#pragma once

#include "platform/posix/types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080

// As documented: a length of -1 means zero-terminated and includes the terminator in the result;
// an output size of 0 asks for the size needed; a short buffer fails with
// ERROR_INSUFFICIENT_BUFFER. Invalid UTF-8 becomes U+FFFD (or fails with
// ERROR_NO_UNICODE_TRANSLATION under MB_ERR_INVALID_CHARS); lone surrogates become U+FFFD.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte, LPWSTR wideChar,
                        int cchWideChar);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int cchWideChar, LPSTR multiByte,
                        int cbMultiByte, LPCSTR defaultChar, LPBOOL usedDefaultChar);

int lstrlenW(LPCWSTR text);
int lstrlenA(LPCSTR text);

// Compares two strings ignoring case (ASCII letters here): <0, 0 or >0, as documented.
int lstrcmpiA(LPCSTR a, LPCSTR b);
