// End-to-end checks of the registered DLL inside the platform's own Media Foundation (its source
// resolver and Source Reader, not ours). scripts/wine-e2e.sh registers the DLL with regsvr32,
// prepares the inputs and runs this program; a missing input fails its test, never skips it.
//
// Inputs (environment, Windows paths):
//   MKV_E2E_DLL             the registered mkvsource.dll
//   MKV_E2E_RESOLVER_FILES  files, separated by ';', that the resolver must open with our handler
//   MKV_E2E_FONT_FILE       a file with an ASS track and a TrueType attachment
//   MKV_E2E_FONT_FAMILY     the attachment's family, one the system does not have
//   MKV_E2E_FONT_IMAGE      the same font as a .ttf file, to measure the platform's own removal
//   MKV_E2E_SEEK_PLAN       CSV lines file,target,key_time,key_size,key_crc32 (times in 100 ns):
//                           after a seek to target the first video sample must be that key frame
//                           (the last one at or before the target), stamped with its own time
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/win32.h"
#include "win32/e2e/font_call_recorder.h"

#include <mfreadwrite.h>

using platform::ComPtr;

namespace {

std::wstring Env(const wchar_t* name) {
  wchar_t buffer[4096];
  DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
  return n > 0 && n < 4096 ? std::wstring(buffer, n) : std::wstring();
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> parts;
  std::wstringstream in(text);
  std::wstring part;
  while (std::getline(in, part, separator))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// The zlib CRC-32, as the oracle gives it.
DWORD Crc32(const BYTE* data, DWORD size) {
  DWORD crc = 0xFFFFFFFFu;
  for (DWORD i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

int CALLBACK CountFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return 1;
}

// Whether GDI enumerates the family for this process (private fonts included).
bool FamilyEnumerates(const std::wstring& family) {
  HDC dc = CreateCompatibleDC(nullptr);
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, family.c_str(), LF_FACESIZE);
  int count = 0;
  EnumFontFamiliesExW(dc, &wanted, &CountFamily, reinterpret_cast<LPARAM>(&count), 0);
  DeleteDC(dc);
  return count > 0;
}

// The DLL as registered, loaded once for the whole run (COM then finds the same module), with its
// font calls recorded.
class RegisteredDll : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK);
    std::wstring path = Env(L"MKV_E2E_DLL");
    ASSERT_FALSE(path.empty()) << "MKV_E2E_DLL is not set";
    module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr) << "LoadLibrary(" << Narrow(path) << ") failed: " << GetLastError();
    std::string whyNot;
    recording = e2e::RecordFontCallsOf(module, &whyNot);
    ASSERT_TRUE(recording) << whyNot;
  }
  void TearDown() override {
    MFShutdown();
    CoUninitialize();
  }
  static HMODULE module;
  static bool recording;
};
HMODULE RegisteredDll::module = nullptr;
bool RegisteredDll::recording = false;

HRESULT CanUnloadNow() {
  using Fn = HRESULT(STDAPICALLTYPE*)();
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(RegisteredDll::module, "DllCanUnloadNow")));
  return fn ? fn() : E_NOTIMPL;
}

// Once every object is released the DLL can be unloaded. Work items of the platform's queues may
// still hold a reference for a moment after the last Release, so this waits up to 5 s.
void ExpectUnloadableOnceReleased() {
  HRESULT hr = S_FALSE;
  for (int i = 0; i < 500 && (hr = CanUnloadNow()) != S_OK; ++i) Sleep(10);
  EXPECT_EQ(hr, S_OK) << "DllCanUnloadNow still answers S_FALSE 5 s after every object was released";
}

// The module whose code implements a COM object (the module of its first vtable slot).
std::string ImplementingModule(IUnknown* object) {
  void* firstSlot = (*reinterpret_cast<void***>(object))[0];
  HMODULE owner = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(firstSlot), &owner))
    return "(no module)";
  char path[MAX_PATH] = {};
  GetModuleFileNameA(owner, path, MAX_PATH);
  return path;
}

std::string ModulePath(HMODULE module) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(module, path, MAX_PATH);
  return path;
}

HRESULT OpenWithResolver(const std::wstring& url, ComPtr<IMFMediaSource>& source) {
  ComPtr<IMFSourceResolver> resolver;
  HRESULT hr = MFCreateSourceResolver(&resolver);
  if (FAILED(hr)) return hr;
  MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
  ComPtr<IUnknown> object;
  hr = resolver->CreateObjectFromURL(url.c_str(), MF_RESOLUTION_MEDIASOURCE, nullptr, &type, &object);
  if (FAILED(hr)) return hr;
  if (type != MF_OBJECT_MEDIASOURCE) return E_UNEXPECTED;
  return object->QueryInterface(IID_IMFMediaSource, reinterpret_cast<void**>(&source));
}

}  // namespace

TEST(Resolver, PicksOurHandlerForEveryRegisteredExtension) {
  std::vector<std::wstring> files = Split(Env(L"MKV_E2E_RESOLVER_FILES"), L';');
  ASSERT_FALSE(files.empty()) << "MKV_E2E_RESOLVER_FILES is not set";
  const std::string ours = ModulePath(RegisteredDll::module);
  for (const std::wstring& file : files) {
    SCOPED_TRACE(Narrow(file));
    ComPtr<IMFMediaSource> source;
    ASSERT_EQ(OpenWithResolver(file, source), S_OK);
    std::string implementer = ImplementingModule(source.Get());
    EXPECT_EQ(lstrcmpiA(implementer.c_str(), ours.c_str()), 0)
        << "the resolver's source comes from " << implementer << ", not from " << ours;
    std::printf("resolver: %s -> source implemented by %s\n", Narrow(file).c_str(), implementer.c_str());
    EXPECT_EQ(CanUnloadNow(), S_FALSE) << "a living source must keep the DLL loaded";
    EXPECT_EQ(source->Shutdown(), S_OK);
  }
  ExpectUnloadableOnceReleased();
}

TEST(Fonts, AttachedFontIsInstalledWhileOpenAndRemovedAtShutdown) {
  const std::wstring file = Env(L"MKV_E2E_FONT_FILE");
  const std::wstring family = Env(L"MKV_E2E_FONT_FAMILY");
  ASSERT_FALSE(file.empty()) << "MKV_E2E_FONT_FILE is not set";
  ASSERT_FALSE(family.empty()) << "MKV_E2E_FONT_FAMILY is not set";
  ASSERT_TRUE(RegisteredDll::recording);
  ASSERT_FALSE(FamilyEnumerates(family)) << "the system already has " << Narrow(family) << ": nothing to prove";

  const size_t before = e2e::RecordedFontCalls().size();
  ComPtr<IMFMediaSource> source;
  ASSERT_EQ(OpenWithResolver(file, source), S_OK);

  std::vector<e2e::FontCall> calls = e2e::RecordedFontCalls();
  calls.erase(calls.begin(), calls.begin() + before);
  ASSERT_EQ(calls.size(), 1u) << "one TrueType attachment, one installation";
  const e2e::FontCall added = calls[0];
  EXPECT_EQ(added.function, "AddFontResourceExA");
  EXPECT_EQ(added.flags, static_cast<DWORD>(FR_PRIVATE));
  EXPECT_GT(added.result, 0) << "AddFontResourceExA installed no font";
  char tempDirectory[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, tempDirectory);
  EXPECT_EQ(added.path.rfind(tempDirectory, 0), 0u) << added.path << " is not in " << tempDirectory;
  EXPECT_TRUE(FileExists(added.path)) << "the temporary font file " << added.path << " is missing while open";
  EXPECT_TRUE(FamilyEnumerates(family)) << Narrow(family) << " is not installed while the source is open";
  std::printf("fonts: installed %s from %s (AddFontResourceExA returned %d)\n", Narrow(family).c_str(),
              added.path.c_str(), static_cast<int>(added.result));

  EXPECT_EQ(source->Shutdown(), S_OK);
  source.Reset();

  calls = e2e::RecordedFontCalls();
  calls.erase(calls.begin(), calls.begin() + before + 1);
  ASSERT_EQ(calls.size(), 1u) << "one removal after Shutdown";
  EXPECT_EQ(calls[0].function, "RemoveFontResourceExA");
  EXPECT_EQ(calls[0].path, added.path);
  EXPECT_EQ(calls[0].flags, static_cast<DWORD>(FR_PRIVATE));
  EXPECT_NE(calls[0].result, 0) << "RemoveFontResourceExA of the installed font failed";
  EXPECT_FALSE(FileExists(added.path)) << "the temporary font file " << added.path << " is left after Shutdown";
  const bool stillEnumerates = FamilyEnumerates(family);
  std::printf("fonts: after Shutdown RemoveFontResourceExA returned %d, the temporary file is %s, the family %s\n",
              static_cast<int>(calls[0].result), FileExists(added.path) ? "still there" : "deleted",
              stillEnumerates ? "still enumerates" : "no longer enumerates");
  // Measured on the Wine this project installs (8.0): a removed private font no longer
  // enumerates (PlatformRemovalOfAPrivateFontMeasured shows the platform's own behaviour).
  EXPECT_FALSE(stillEnumerates) << Narrow(family) << " still enumerates after Shutdown";
  ExpectUnloadableOnceReleased();
}

// Not a check of ours: what the platform itself does with a private font that is removed again,
// measured the same way, so that the note about a family that outlives its removal has evidence.
TEST(Fonts, PlatformRemovalOfAPrivateFontMeasured) {
  const std::wstring image = Env(L"MKV_E2E_FONT_IMAGE");
  const std::wstring family = Env(L"MKV_E2E_FONT_FAMILY");
  ASSERT_FALSE(image.empty()) << "MKV_E2E_FONT_IMAGE is not set";
  char directory[MAX_PATH] = {}, copy[MAX_PATH] = {};
  ASSERT_NE(GetTempPathA(MAX_PATH, directory), 0u);
  ASSERT_NE(GetTempFileNameA(directory, "msr", 0, copy), 0u);
  ASSERT_TRUE(CopyFileW(image.c_str(), std::wstring(copy, copy + lstrlenA(copy)).c_str(), FALSE));
  const int added = AddFontResourceExA(copy, FR_PRIVATE, nullptr);
  const bool duringAdd = FamilyEnumerates(family);
  const BOOL removed = RemoveFontResourceExA(copy, FR_PRIVATE, nullptr);
  const bool afterRemove = FamilyEnumerates(family);
  const BOOL deleted = DeleteFileA(copy);
  std::printf("platform: AddFontResourceExA(FR_PRIVATE) = %d, enumerates %d; RemoveFontResourceExA = %d, "
              "enumerates afterwards %d; DeleteFileA = %d\n",
              added, duringAdd, removed, afterRemove, deleted);
  EXPECT_GT(added, 0);
  EXPECT_TRUE(duringAdd);
  EXPECT_TRUE(deleted) << "the platform keeps a removed font's file open";
}

TEST(SourceReader, SeeksLandOnKeyFramesAtOrBeforeTheTargets) {
  const std::wstring planPath = Env(L"MKV_E2E_SEEK_PLAN");
  ASSERT_FALSE(planPath.empty()) << "MKV_E2E_SEEK_PLAN is not set";
  std::ifstream plan(Narrow(planPath));
  ASSERT_TRUE(plan) << "cannot read " << Narrow(planPath);

  std::string currentFile;
  ComPtr<IMFSourceReader> reader;
  int seeks = 0;
  for (std::string line; std::getline(plan, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream fields(line);
    std::string file, target, keyTime, keySize, keyCrc;
    std::getline(fields, file, ',');
    std::getline(fields, target, ',');
    std::getline(fields, keyTime, ',');
    std::getline(fields, keySize, ',');
    std::getline(fields, keyCrc, ',');
    SCOPED_TRACE(file + " target " + target);
    if (file != currentFile) {
      reader.Reset();
      currentFile = file;
      ASSERT_EQ(MFCreateSourceReaderFromURL(std::wstring(file.begin(), file.end()).c_str(), nullptr, &reader), S_OK);
      ASSERT_EQ(reader->SetStreamSelection(MF_SOURCE_READER_ALL_STREAMS, FALSE), S_OK);
      ASSERT_EQ(reader->SetStreamSelection(MF_SOURCE_READER_FIRST_VIDEO_STREAM, TRUE), S_OK);
      // The first seek of each file comes before its first read.
    }
    PROPVARIANT position;
    PropVariantInit(&position);
    position.vt = VT_I8;
    position.hVal.QuadPart = std::stoll(target);
    ASSERT_EQ(reader->SetCurrentPosition(GUID_NULL, position), S_OK);
    ++seeks;

    ComPtr<IMFSample> sample;
    DWORD flags = 0;
    LONGLONG time = 0;
    for (int reads = 0; !sample && reads < 100; ++reads) {
      DWORD stream = 0;
      ASSERT_EQ(reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, &stream, &flags, &time, &sample), S_OK);
      ASSERT_FALSE(flags & (MF_SOURCE_READERF_ERROR | MF_SOURCE_READERF_ENDOFSTREAM)) << "flags " << flags;
    }
    ASSERT_TRUE(sample) << "no video sample after the seek";
    UINT32 cleanPoint = 0;
    EXPECT_EQ(sample->GetUINT32(MFSampleExtension_CleanPoint, &cleanPoint), S_OK);
    EXPECT_EQ(cleanPoint, 1u) << "the first sample after the seek is not a key frame";
    ComPtr<IMFMediaBuffer> buffer;
    ASSERT_EQ(sample->ConvertToContiguousBuffer(&buffer), S_OK);
    BYTE* bytes = nullptr;
    DWORD length = 0;
    ASSERT_EQ(buffer->Lock(&bytes, nullptr, &length), S_OK);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08lx", static_cast<unsigned long>(Crc32(bytes, length)));
    buffer->Unlock();
    EXPECT_EQ(std::to_string(length), keySize) << "not the key frame at " << keyTime;
    EXPECT_EQ(std::string(crc), keyCrc) << "not the key frame at " << keyTime;
    // Sample times are on the file's timeline (from its first cluster), also after a seek.
    EXPECT_EQ(time, std::stoll(keyTime));
    EXPECT_LE(time, std::stoll(target));
    std::printf("seek: %s to %s: key frame at %lld (sample time %lld), %lu bytes, crc %s\n", file.c_str(),
                target.c_str(), std::stoll(keyTime), time, static_cast<unsigned long>(length), crc);
  }
  EXPECT_GT(seeks, 0) << "the seek plan is empty";
  reader.Reset();
  ExpectUnloadableOnceReleased();
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new RegisteredDll);
  return RUN_ALL_TESTS();
}
