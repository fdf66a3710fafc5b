/*
 * Converts GUIDs to and from the braced text form. Printing goes through Format into a narrow
 * buffer that StringFromGUID2 widens, and the allocating variants build on that. Parsing checks
 * the shape of the text first, then gathers 16 bytes and assembles the fields.
 */
#include "platform/posix/guid.h"

#include <cstdio>

#include "platform/posix/memory.h"

namespace {

constexpr int kGuidChars = 39;  // braces, 32 digits, 4 dashes and the terminator

// `out` must have room for kGuidChars characters.
void Format(REFGUID g, char* out) {
  std::snprintf(out, kGuidChars, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

int HexDigit(WCHAR c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The returned count includes the terminator, so success gives 39; a buffer that is too small
// gives 0 and is left untouched.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax) {
  if (!buffer || cchMax < kGuidChars) return 0;
  char text[kGuidChars];
  Format(guid, text);
  for (int i = 0; i < kGuidChars; ++i) buffer[i] = static_cast<OLECHAR>(text[i]);
  return kGuidChars;
}

// The caller owns the text and releases it with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
  if (!text) return E_INVALIDARG;
  *text = static_cast<LPOLESTR>(CoTaskMemAlloc(kGuidChars * sizeof(OLECHAR)));
  if (!*text) return E_OUTOFMEMORY;
  StringFromGUID2(clsid, *text, kGuidChars);
  return S_OK;
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) { return StringFromCLSID(iid, text); }

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3L);
  if (!clsid) return E_INVALIDARG;
  if (!text) {
    *clsid = GUID_NULL;
    return S_OK;
  }
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  static const int dashes[] = {9, 14, 19, 24};
  if (text[0] != '{') return CO_E_CLASSSTRING;
  // Finding an early terminator first keeps the checks of positions 37 and 38 from reading past a
  // shorter string.
  for (int i = 1; i < 37; ++i)
    if (text[i] == 0) return CO_E_CLASSSTRING;
  if (text[37] != '}' || text[38] != 0) return CO_E_CLASSSTRING;
  uint8_t bytes[16];
  int nibble = 0;
  for (int i = 1; i < 37; ++i) {
    bool dash = false;
    for (int d : dashes) dash |= (i == d);
    if (dash) {
      if (text[i] != '-') return CO_E_CLASSSTRING;
      continue;
    }
    int v = HexDigit(text[i]);
    if (v < 0) return CO_E_CLASSSTRING;
    // The high digit assigns and the low one is ORed in: "1F" gives 0x10, then 0x1F. The 36
    // positions less 4 dashes make 32 digits, which fill all 16 bytes.
    if (nibble % 2 == 0)
      bytes[nibble / 2] = static_cast<uint8_t>(v << 4);
    else
      bytes[nibble / 2] |= static_cast<uint8_t>(v);
    ++nibble;
  }
  GUID g;
  // Shifts build the fields from the text's order, so the result does not depend on the host's
  // byte order.
  g.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  *clsid = g;
  return S_OK;
}
