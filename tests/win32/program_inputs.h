// What the Windows test programs that scripts/wine-e2e.sh runs share: reading their inputs from
// the environment, and the small conversions their checks and messages need.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace win32_tests {

// The variable's value; empty when it is not set or longer than the programs expect.
inline std::wstring Env(const wchar_t* name) {
  wchar_t buffer[8192];
  DWORD n = GetEnvironmentVariableW(name, buffer, 8192);
  return n > 0 && n < 8192 ? std::wstring(buffer, n) : std::wstring();
}

// For messages and for paths the inputs keep to ASCII: anything else becomes '?'.
inline std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// The non-empty parts of a list such as "a;b;c".
inline std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> parts;
  std::wstringstream in(text);
  std::wstring part;
  while (std::getline(in, part, separator))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// The zlib CRC-32, as the oracle gives it.
inline DWORD Crc32(const BYTE* data, DWORD size) {
  DWORD crc = 0xFFFFFFFFu;
  for (DWORD i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace win32_tests
