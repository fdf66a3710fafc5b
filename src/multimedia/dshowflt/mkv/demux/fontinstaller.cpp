#include "mkv/demux/fontinstaller.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr char kTrueTypeMimeType[] = "application/x-truetype-font";

template <class Fn>
Fn Lookup(HMODULE module, const char* name) {
  if (!module) return nullptr;
  // Through a generic function pointer type, which any function pointer converts to.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

CFontInstaller::CFontInstaller() {
  HMODULE gdi = GetModuleHandleA("gdi32.dll");
  addFontMem = Lookup<AddFontMemResourceExFn>(gdi, "AddFontMemResourceEx");
  addFontFile = Lookup<AddFontResourceExAFn>(gdi, "AddFontResourceExA");
  removeFontMem = Lookup<RemoveFontMemResourceExFn>(gdi, "RemoveFontMemResourceEx");
  removeFontFile = Lookup<RemoveFontResourceExAFn>(gdi, "RemoveFontResourceExA");
  moveFile = Lookup<MoveFileExAFn>(GetModuleHandleA("kernel32.dll"), "MoveFileExA");
}

CFontInstaller::~CFontInstaller() { RemoveFonts(); }

HRESULT CFontInstaller::InstallAttachedFonts(CMkvFile& file) {
  CMkvSegment* segment = file.GetSegment();
  if (!segment) return S_OK;
  for (const CMkvAttachments& attachments : segment->attachments) {
    for (const CMkvAttachedFile& attached : attachments.files) {
      if (attached.FileMimeType != kTrueTypeMimeType) continue;  // exact, case-sensitive
      // The buffer size is 32-bit: a larger attachment is no font GDI would take anyway.
      if (attached.dataSize == 0 || attached.dataSize > 0xFFFFFFFFu) continue;
      const DWORD size = static_cast<DWORD>(attached.dataSize);
      // An image that runs past the end of the data cannot be read whole: no buffer is made
      // for more bytes than the data holds.
      if (attached.dataPos >= file.length || attached.dataSize > file.length - attached.dataPos) continue;
      std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
      if (!buffer) continue;
      file.position = attached.dataPos;
      // Only a complete image is installed: a short read does not tell how much arrived. A
      // failed read is no damaged attachment: the subtitles would show without their font.
      const HRESULT read = file.Read(buffer.get(), size);
      if (FAILED(read)) return read;
      if (read != S_OK) continue;
      InstallFont(buffer.get(), size);  // both ways keep their own copy
    }
  }
  return S_OK;
}

bool CFontInstaller::InstallFont(const BYTE* data, DWORD size) {
  if (InstallFontFromFile(data, size)) return true;
  if (!addFontMem) return false;
  DWORD count = 0;
  HANDLE font = addFontMem(const_cast<BYTE*>(data), size, nullptr, &count);
  if (!font) return false;
  if (count == 0) {
    if (removeFontMem) removeFontMem(font);
    return false;
  }
  try {
    memoryFonts.push_back(font);
  } catch (const std::bad_alloc&) {
    if (removeFontMem) removeFontMem(font);
    return false;
  }
  return true;
}

bool CFontInstaller::InstallFontFromFile(const BYTE* data, DWORD size) {
  if (!addFontFile) return false;
  char directory[MAX_PATH];
  const DWORD length = GetTempPathA(MAX_PATH, directory);
  if (length == 0 || length >= MAX_PATH) return false;
  char path[MAX_PATH];
  if (GetTempFileNameA(directory, "g_font", 0, path) == 0) return false;

  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DeleteFileA(path);
    return false;
  }
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, data, size, &written, nullptr);
  CloseHandle(file);
  // A file that does not hold the whole image would install a damaged font.
  if (!wrote || written != size) {
    DeleteFileA(path);
    return false;
  }

  if (addFontFile(path, FR_PRIVATE, nullptr) <= 0) {
    DeleteFileA(path);
    return false;
  }
  try {
    fileFonts.emplace_back(path);
  } catch (const std::bad_alloc&) {
    if (removeFontFile) removeFontFile(path, FR_PRIVATE, nullptr);
    DeleteFileA(path);
    return false;
  }
  return true;
}

void CFontInstaller::RemoveFonts() {
  if (removeFontMem) {
    for (HANDLE font : memoryFonts) removeFontMem(font);
    memoryFonts.clear();
  }
  if (removeFontFile) {
    for (const std::string& path : fileFonts) {
      removeFontFile(path.c_str(), FR_PRIVATE, nullptr);
      if (!DeleteFileA(path.c_str()) && moveFile) moveFile(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    fileFonts.clear();
  }
}
