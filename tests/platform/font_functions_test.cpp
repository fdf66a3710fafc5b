// The run-time lookup of the GDI font functions and their behaviour, as the font installer
// relies on it. Built natively and for Windows (run under Wine) against a real TrueType font.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

#if defined(_WIN32)
const char kFont[] = "Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSans.ttf";
#else
const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
#endif

using AddMem = HANDLE(WINAPI*)(PVOID, DWORD, PVOID, DWORD*);
using RemoveMem = BOOL(WINAPI*)(HANDLE);
using AddFile = int(WINAPI*)(LPCSTR, DWORD, PVOID);
using RemoveFile = BOOL(WINAPI*)(LPCSTR, DWORD, PVOID);

template <class Fn>
Fn Find(const char* module, const char* name) {
  HMODULE handle = GetModuleHandleA(module);
  if (!handle) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(handle, name)));
}

std::vector<BYTE> ReadFont() {
  std::ifstream in(kFont, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#if defined(_WIN32)
// The product finds gdi32.dll already loaded in the process that hosts it (every process with
// a user interface has it); this console test loads it itself to be such a process.
const HMODULE g_gdi = LoadLibraryA("gdi32.dll");
#endif

// Wine (measured on 8) answers FALSE to every RemoveFontResourceExA, private or not, although
// the font was added; Windows and our layer answer TRUE as documented. The installer does not
// look at the answer; the test states each platform's behaviour so that a change shows.
bool RunningUnderWine() {
#if defined(_WIN32)
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace

TEST(FontFunctions, LookedUpByName) {
  ASSERT_NE(GetModuleHandleA("gdi32.dll"), nullptr);
  ASSERT_NE(GetModuleHandleA("kernel32.dll"), nullptr);
  EXPECT_EQ(GetModuleHandleA("GDI32.DLL"), GetModuleHandleA("gdi32.dll"));
  for (const char* name : {"AddFontMemResourceEx", "RemoveFontMemResourceEx", "AddFontResourceExA", "RemoveFontResourceExA"})
    EXPECT_NE(GetProcAddress(GetModuleHandleA("gdi32.dll"), name), nullptr) << name;
  EXPECT_NE(GetProcAddress(GetModuleHandleA("kernel32.dll"), "MoveFileExA"), nullptr);
  EXPECT_EQ(GetProcAddress(GetModuleHandleA("gdi32.dll"), "NoSuchFunction"), nullptr);
  EXPECT_EQ(GetModuleHandleA("nosuchmodule.dll"), nullptr);
}

TEST(FontFunctions, MemoryFontsAreInstalledAndRemoved) {
  const std::vector<BYTE> font = ReadFont();
  ASSERT_GT(font.size(), 1000u) << kFont;
  auto add = Find<AddMem>("gdi32.dll", "AddFontMemResourceEx");
  auto remove = Find<RemoveMem>("gdi32.dll", "RemoveFontMemResourceEx");
  ASSERT_TRUE(add && remove);

  DWORD count = 0;
  HANDLE handle = add(const_cast<BYTE*>(font.data()), static_cast<DWORD>(font.size()), nullptr, &count);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(remove(handle));

  std::vector<BYTE> garbage(4096, 0x5A);
  count = 0;
  EXPECT_EQ(add(garbage.data(), static_cast<DWORD>(garbage.size()), nullptr, &count), nullptr);
}

TEST(FontFunctions, PrivateFileFontsAreInstalledAndRemoved) {
  const std::vector<BYTE> font = ReadFont();
  ASSERT_GT(font.size(), 1000u);
  char directory[MAX_PATH], path[MAX_PATH];
  ASSERT_GT(GetTempPathA(MAX_PATH, directory), 0u);
  ASSERT_NE(GetTempFileNameA(directory, "g_font", 0, path), 0u);
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, font.data(), static_cast<DWORD>(font.size()), &written, nullptr));
  CloseHandle(file);

  auto add = Find<AddFile>("gdi32.dll", "AddFontResourceExA");
  auto remove = Find<RemoveFile>("gdi32.dll", "RemoveFontResourceExA");
  ASSERT_TRUE(add && remove);
  EXPECT_EQ(add(path, FR_PRIVATE, nullptr), 1);
  EXPECT_EQ(remove(path, FR_PRIVATE, nullptr) != FALSE, !RunningUnderWine());
  EXPECT_FALSE(remove(path, FR_PRIVATE, nullptr));  // nothing left to remove
  EXPECT_TRUE(DeleteFileA(path));
}
