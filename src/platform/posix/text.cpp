/*
 * Converts between UTF-8 and UTF-16 and adds a few null-tolerant string helpers. Both converters
 * work one code point at a time and serve two calls: with an output size of 0 they only count, so
 * a caller can size its buffer and call again. They return 0 on failure and leave the reason in
 * SetLastError. A terminator is written only when it is part of the input, as it is with a
 * negative length.
 */
#include "platform/posix/text.h"

#include <cstring>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The ANSI, OEM and thread code pages are accepted too, and all of them are treated as UTF-8.
bool SupportedCodePage(UINT codePage) {
  return codePage == CP_UTF8 || codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP;
}

// Decodes one code point from UTF-8 at text[i..end). Invalid input yields U+FFFD for the maximal
// invalid subpart (Unicode's recommended practice) and sets `invalid`.
char32_t DecodeUtf8(const unsigned char* text, size_t end, size_t& i, bool& invalid) {
  // The caller must ensure i < end; at least one byte is consumed here, so the caller's loop moves
  // on even over bad input.
  unsigned char b0 = text[i++];
  if (b0 < 0x80) return b0;
  int need;
  char32_t cp;
  // The allowed range of the second byte. Some lead bytes narrow it to refuse overlong forms (E0,
  // F0), surrogates (ED) and values above U+10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    invalid = true;
    return kReplacement;
  }
  for (int k = 0; k < need; ++k) {
    // The offending byte isn't consumed, so it is decoded afresh as a lead byte: E2 82 41 gives
    // one U+FFFD and then 'A'.
    if (i >= end || text[i] < lo || text[i] > hi) {
      invalid = true;
      return kReplacement;
    }
    cp = (cp << 6) | (text[i++] & 0x3F);
    // The narrowed range holds for the second byte only; later ones may be anything from 80 to BF.
    lo = 0x80;
    hi = 0xBF;
  }
  return cp;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte, LPWSTR wideChar,
                        int cchWideChar) {
  if (!SupportedCodePage(codePage)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!multiByte || cbMultiByte == 0 || cchWideChar < 0 || (cchWideChar > 0 && !wideChar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto* text = reinterpret_cast<const unsigned char*>(multiByte);
  // A negative length means a terminated string and includes the terminator: "abc" with -1 returns
  // 4.
  size_t end = cbMultiByte < 0 ? std::strlen(multiByte) + 1 : static_cast<size_t>(cbMultiByte);
  size_t count = 0;
  size_t i = 0;
  while (i < end) {
    bool invalid = false;
    char32_t cp = DecodeUtf8(text, end, i, invalid);
    if (invalid && (flags & MB_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    size_t units = cp >= 0x10000 ? 2 : 1;
    if (cchWideChar > 0) {
      // A surrogate pair is written whole or not at all. Units stored before the failure stay in
      // the buffer.
      if (count + units > static_cast<size_t>(cchWideChar)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      if (units == 2) {
        // For example U+1F600: v is 0xF600, giving D83D and DE00.
        char32_t v = cp - 0x10000;
        wideChar[count] = static_cast<WCHAR>(0xD800 + (v >> 10));
        wideChar[count + 1] = static_cast<WCHAR>(0xDC00 + (v & 0x3FF));
      } else {
        wideChar[count] = static_cast<WCHAR>(cp);
      }
    }
    count += units;
  }
  return static_cast<int>(count);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int cchWideChar, LPSTR multiByte,
                        int cbMultiByte, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (!SupportedCodePage(codePage)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // For UTF-8 both of these must be null, as documented.
  if (defaultChar || usedDefaultChar || !wideChar || cchWideChar == 0 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !multiByte)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t end = 0;
  if (cchWideChar < 0) {
    while (wideChar[end]) ++end;
    ++end;  // the terminator is converted too
  } else {
    end = static_cast<size_t>(cchWideChar);
  }
  size_t count = 0;
  for (size_t i = 0; i < end;) {
    char32_t cp = static_cast<uint16_t>(wideChar[i++]);
    // A high surrogate counts only with a low one right after it; a lone half of either kind falls
    // to the next branch.
    if (cp >= 0xD800 && cp <= 0xDBFF && i < end && static_cast<uint16_t>(wideChar[i]) >= 0xDC00 &&
        static_cast<uint16_t>(wideChar[i]) <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint16_t>(wideChar[i++]) - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (flags & WC_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      cp = kReplacement;
    }
    unsigned char bytes[4];
    size_t n;
    if (cp < 0x80) {
      bytes[0] = static_cast<unsigned char>(cp);
      n = 1;
    } else if (cp < 0x800) {
      bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
      bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      // For example U+20AC becomes E2 82 AC.
      bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
      bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
      bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 4;
    }
    if (cbMultiByte > 0) {
      // The encoded character must fit as a whole, so the output never ends in the middle of a
      // sequence.
      if (count + n > static_cast<size_t>(cbMultiByte)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      std::memcpy(multiByte + count, bytes, n);
    }
    count += n;
  }
  return static_cast<int>(count);
}

int lstrlenW(LPCWSTR text) {
  if (!text) return 0;
  int n = 0;
  while (text[n]) ++n;
  return n;
}

int lstrlenA(LPCSTR text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

int lstrcmpiA(LPCSTR a, LPCSTR b) {
  // Null sorts before any string, even an empty one, and two nulls are equal.
  if (!a || !b) return a ? 1 : (b ? -1 : 0);
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    // Only ASCII letters are folded; other bytes compare by their unsigned value, whatever the
    // locale.
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}
