// Helpers that mean the same on every build; product code uses them instead of wide
// literals or the width of wchar_t.
#pragma once

#include <cstddef>
#include <cstdint>

// Defines a GUID constant usable from any translation unit without INITGUID games.
#define MKV_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

namespace platform {

// Length of a zero-terminated UTF-16 string.
inline size_t WideLength(const WCHAR* text) {
  size_t n = 0;
  if (text)
    while (text[n] != 0) ++n;
  return n;
}

// Compares a UTF-16 string with ASCII text, exactly or ignoring ASCII case.
inline bool WideEqualsAscii(const WCHAR* wide, const char* ascii, bool ignoreCase = false) {
  if (!wide || !ascii) return wide == nullptr && ascii == nullptr;
  for (;; ++wide, ++ascii) {
    unsigned a = static_cast<uint16_t>(*wide);
    unsigned b = static_cast<unsigned char>(*ascii);
    if (ignoreCase) {
      if (a >= 'A' && a <= 'Z') a += 'a' - 'A';
      if (b >= 'A' && b <= 'Z') b += 'a' - 'A';
    }
    if (a != b) return false;
    if (a == 0) return true;
  }
}

// True when the UTF-16 string starts with the ASCII prefix (ASCII case ignored if asked).
inline bool WideStartsWithAscii(const WCHAR* wide, const char* prefix, bool ignoreCase = false) {
  if (!wide || !prefix) return false;
  for (; *prefix; ++wide, ++prefix) {
    unsigned a = static_cast<uint16_t>(*wide);
    unsigned b = static_cast<unsigned char>(*prefix);
    if (ignoreCase) {
      if (a >= 'A' && a <= 'Z') a += 'a' - 'A';
      if (b >= 'A' && b <= 'Z') b += 'a' - 'A';
    }
    if (a == 0 || a != b) return false;
  }
  return true;
}

}  // namespace platform
