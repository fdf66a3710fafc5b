// CFontInstaller: installs the TrueType fonts a file carries as attachments, privately for the
// process, so that a subtitle renderer in the same process can use them; removes them again.
// The GDI functions are looked up at run time; any of them may be missing.
//
// Ownership: the installer owns the font handles and the temporary font files in its lists.
// It has no lock: each demux core installs and removes its own fonts on its own thread.
#pragma once

#include <string>
#include <vector>

#include "mkv/ebml/mkvfile.h"
#include "platform/win32.h"

class CFontInstaller {
 public:
  using AddFontMemResourceExFn = HANDLE(WINAPI*)(PVOID, DWORD, PVOID, DWORD*);
  using RemoveFontMemResourceExFn = BOOL(WINAPI*)(HANDLE);
  using AddFontResourceExAFn = int(WINAPI*)(LPCSTR, DWORD, PVOID);
  using RemoveFontResourceExAFn = BOOL(WINAPI*)(LPCSTR, DWORD, PVOID);
  using MoveFileExAFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, DWORD);

  // Looks the functions up in gdi32.dll and kernel32.dll; a missing module or name leaves the
  // pointer null.
  CFontInstaller();
  virtual ~CFontInstaller();  // RemoveFonts()
  CFontInstaller(const CFontInstaller&) = delete;
  CFontInstaller& operator=(const CFontInstaller&) = delete;

  // Installs every attachment of type "application/x-truetype-font", reading its bytes through
  // `file` (whose position it moves). An attachment that cannot be installed (too large for
  // memory, refused by GDI, cut off by the end of the data) is skipped: S_OK. A read failure
  // ends the installation with that failure; the fonts installed before it stay until
  // RemoveFonts.
  HRESULT InstallAttachedFonts(CMkvFile& file);
  // One font image: through a temporary file first, from memory when that fails.
  bool InstallFont(const BYTE* data, DWORD size);
  // The temporary-file way: a "g_font" file in the user's temporary directory, installed with
  // FR_PRIVATE and kept until the font is removed.
  bool InstallFontFromFile(const BYTE* data, DWORD size);
  // Uninstalls everything in the lists and deletes the temporary files (or schedules them for
  // deletion at the next restart when they cannot be deleted now).
  void RemoveFonts();

  AddFontMemResourceExFn addFontMem = nullptr;
  RemoveFontMemResourceExFn removeFontMem = nullptr;
  AddFontResourceExAFn addFontFile = nullptr;
  RemoveFontResourceExAFn removeFontFile = nullptr;
  MoveFileExAFn moveFile = nullptr;
  std::vector<HANDLE> memoryFonts;     // in installation order
  std::vector<std::string> fileFonts;  // full paths of the installed temporary files
};
