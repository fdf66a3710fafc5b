// The GDI font resource functions for non-Windows hosts. Installed fonts go to a list private
// to the process, which tests can inspect. A font image is accepted when it is a TrueType or
// OpenType font (or a collection of them) with a family name in its 'name' table.
#pragma once

#include <string>
#include <vector>

#include "platform/posix/types.h"

#define FR_PRIVATE 0x10
#define FR_NOT_ENUM 0x20

// Installs the fonts of an image in memory; returns a handle and the number of fonts, or null.
HANDLE AddFontMemResourceEx(PVOID fileView, DWORD size, PVOID reserved, DWORD* numFonts);
BOOL RemoveFontMemResourceEx(HANDLE fontHandle);
// Installs the fonts of a font file; returns their number, 0 on failure. The file is read when
// it is added; removing needs the same name and flags.
int AddFontResourceExA(LPCSTR name, DWORD flags, PVOID reserved);
BOOL RemoveFontResourceExA(LPCSTR name, DWORD flags, PVOID reserved);

namespace platform {

struct InstalledFont {
  std::string family;  // from the font's 'name' table, as UTF-8
  std::string file;    // the file it was installed from; empty for a font from memory
  DWORD flags = 0;     // FR_PRIVATE and the like (memory fonts are always private)
  HANDLE handle = nullptr;  // AddFontMemResourceEx's handle; null for a file
  unsigned installation = 0;  // the fonts of one Add call share it
};

// The fonts installed now, in installation order (one entry per font of a collection).
std::vector<InstalledFont> InstalledFonts();

// The family names of the fonts in an image (one per font), or none when it is no font.
std::vector<std::string> FontFamilies(const BYTE* data, size_t size);

}  // namespace platform
