// What DllRegisterServer and DllUnregisterServer write to and remove from the registry: the
// exact layout, the guard between copies of different versions, and the failures they report.
// Runs on the platform layer's in-memory registry, with module file names, file versions and
// the embedded type library stated per test.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mkv/mkvsourceguids.h"
#include "mkv/serverexports.h"
#include "mkv/servermodule.h"
#include "support/registry_dump.h"
#include "support/temp_dir.h"

namespace {

using test_support::DumpAllRoots;
using Lines = std::vector<std::string>;

// The identifiers are spelled out as text and not formatted from the GUID constants, so a changed
// constant makes the comparisons fail instead of changing the expectation along with it.
const std::string kClsid = "{CD0B5F1A-6CBA-46E0-9843-A90997362C4E}";
const std::string kLibid = "{F9C61401-6354-4F2A-8138-E41CEE2EC380}";
const std::string kIid = "{9153F284-70FF-4A1D-B9B3-0E5149A19DB8}";
// The quotes belong to the expectation: the dump shows string data in quotes, while value names
// such as the CLSID under a handler key appear bare.
const std::string kDescription = "\"KOLVEN MKV Source ByteStreamHandler\"";
const std::string kHandlers = "Software\\Microsoft\\Windows Media Foundation\\ByteStreamHandlers";

// Only a key for the platform layer: UseCopy states a file name for this handle and stores it in
// moduleHandle. No module is loaded at that address.
HMODULE const kModule = reinterpret_cast<HMODULE>(0x10000000);

struct Version {
  DWORD ms;
  DWORD ls;
};
// Packs four parts into the two halves of a file version. V(1, 9, 9, 9) gives ms 0x00010009 and ls
// 0x00090009. The cast comes before the shift because a WORD would be promoted to a signed int,
// where a large part could reach the sign bit.
constexpr Version V(WORD a, WORD b, WORD c, WORD d) {
  return {static_cast<DWORD>(a) << 16 | b, static_cast<DWORD>(c) << 16 | d};
}

Lines ServerLines(const std::string& path) {
  return {
      "HKCR\\CLSID\\" + kClsid + " : (Default) = " + kDescription,
      "HKCR\\CLSID\\" + kClsid + "\\InprocServer32 : (Default) = \"" + path + "\"",
      "HKCR\\CLSID\\" + kClsid + "\\InprocServer32 : ThreadingModel = \"Both\"",
  };
}

// What the platform's RegisterTypeLib records for the library in the file at path.
Lines TypeLibraryLines(const std::string& path) {
  // The platform's Automation marshaler, which serves interfaces described by a type library, so
  // no proxy DLL of our own is expected here.
  const std::string proxy = "\"{00020424-0000-0000-C000-000000000046}\"";
  const std::string version = "HKCR\\TypeLib\\" + kLibid + "\\1.0";
  // The lines stand in the order of the dump, since the tests compare whole vectors. The platform
  // subkey depends on the pointer width of the build, and HELPDIR is the directory of the DLL:
  // ".../ours/mkvsource.dll" gives ".../ours".
  return {
      "HKCR\\Interface\\" + kIid + " : (Default) = \"IOmbrixMkvSource\"",
      "HKCR\\Interface\\" + kIid + "\\ProxyStubClsid : (Default) = " + proxy,
      "HKCR\\Interface\\" + kIid + "\\ProxyStubClsid32 : (Default) = " + proxy,
      "HKCR\\Interface\\" + kIid + "\\TypeLib : (Default) = \"" + kLibid + "\"",
      "HKCR\\Interface\\" + kIid + "\\TypeLib : Version = \"1.0\"",
      version + " : (Default) = \"KOLVEN MKV Media Source Type Library\"",
      version + "\\0\\" + (sizeof(void*) == 8 ? "win64" : "win32") + " : (Default) = \"" + path + "\"",
      version + "\\FLAGS : (Default) = \"0\"",
      version + "\\HELPDIR : (Default) = \"" + std::filesystem::path(path).parent_path().string() + "\"",
  };
}

// The extensions and the MIME types, in the registry's order.
const char* const kHandlerKeys[] = {".mkv", ".webm", "audio/webm", "audio/x-matroska", "video/webm", "video/x-matroska"};

// Under each handler key the CLSID is the name of the value and the description is its data, so
// handlers of several vendors can share one extension key.
Lines HandlerLines(const std::string& root) {
  Lines lines;
  for (const char* key : kHandlerKeys) lines.push_back(root + "\\" + kHandlers + "\\" + key + " : " + kClsid + " = " + kDescription);
  return lines;
}

// Concatenates without sorting, so callers must pass the parts in the order of the dump: HKCR,
// then HKCU, then HKLM.
Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The whole registry after registering the copy at path into an empty registry.
Lines FullLayout(const std::string& path) {
  // A line without " : " is a key that has neither values nor subkeys. The machine-wide handlers
  // key is expected to exist but stay empty when the entries went to the user's hive.
  return Join({ServerLines(path), TypeLibraryLines(path), HandlerLines("HKCU"), {"HKLM\\" + kHandlers}});
}

// What stays after unregistering: the parents, and the extension keys without our values.
const Lines kAfterUnregistering = [] {
  // The three HKCR parents come first, which puts ".mkv" at index 3.
  // UnregisteringRemovesOurValuesAndLeavesTheExtensionKeys replaces that element by index, so
  // adding a line before it means changing the index there.
  Lines lines = {"HKCR\\CLSID", "HKCR\\Interface", "HKCR\\TypeLib"};
  for (const char* key : kHandlerKeys) lines.push_back("HKCU\\" + kHandlers + "\\" + key);
  lines.push_back("HKLM\\" + kHandlers);
  return lines;
}();

// The registry, file names, versions and type libraries are global state of the platform layer, so
// the fixture clears them on both sides of each test. The temporary directory is a member and
// therefore new for every test.
class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before MakeCopy, because it would also wipe the version and type library stated
    // for the new copy.
    Forget();
    m_ours = MakeCopy("ours/mkvsource.dll", V(1, 0, 0, 5));
    UseCopy(m_ours);
  }
  void TearDown() override {
    Forget();
    moduleHandle = nullptr;
  }
  // The table tests call this for each row as well, so that a row starts from an empty registry
  // and without the versions of the row before.
  static void Forget() {
    platform::ResetRegistry();
    platform::ClearModuleFileNames();
    platform::ClearFileVersions();
    platform::ClearTypeLibraries();
  }

  // A copy of the DLL: a file, with a version resource when one is given, carrying the library.
  std::string MakeCopy(const std::string& relative, std::optional<Version> version) {
    // The file has to exist on disk because the server code treats a registered path differently
    // once its file is gone. Version and type library are stated to the platform layer by path, so
    // two bytes of content are enough.
    std::filesystem::path file = m_dir.path() / relative;
    std::filesystem::create_directories(file.parent_path());
    std::string path = m_dir.Write(relative, {0x4D, 0x5A});
    // Without a version nothing is stated, which does not take back one stated earlier for the
    // same path. Such a row relies on Forget() having run first.
    if (version) platform::SetFileVersion(path.c_str(), version->ms, version->ls);
    platform::TypeLibraryDescription library{LIBID_IOmbrixMkvSourceLib, 1, 0, 0, "OmbrixMkvSourceLib",
                                             "KOLVEN MKV Media Source Type Library",
                                             {{IID_IOmbrixMkvSource, "IOmbrixMkvSource"}}};
    platform::SetTypeLibrary(path.c_str(), library);
    return path;
  }
  // The copy the server code runs as.
  static void UseCopy(const std::string& path) {
    platform::SetModuleFileName(kModule, path.c_str());
    moduleHandle = kModule;
  }

  // Tells a missing key from a missing value by the returned text, which shows how far a failed
  // registration got. A null name reads the key's default value.
  static std::string ValueOf(HKEY root, const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "(no key)";
    char data[1024] = {};
    // One byte is held back from the zeroed buffer, so data stored without a terminator still ends
    // in one. Data longer than 1023 bytes makes the query fail and reads as "(no value)".
    DWORD size = sizeof(data) - 1;
    LONG error = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return error == ERROR_SUCCESS ? std::string(data) : "(no value)";
  }
  static std::string RegisteredPath() {
    return ValueOf(HKEY_CLASSES_ROOT, "CLSID\\" + kClsid + "\\InprocServer32", nullptr);
  }

  test_support::TempDir m_dir;
  std::string m_ours;
};

}  // namespace

TEST_F(Registration, WritesExactlyTheLayoutAndRewritesItTheSameWay) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  EXPECT_EQ(DumpAllRoots(), FullLayout(m_ours));
  ASSERT_EQ(DllRegisterServer(), S_OK);
  EXPECT_EQ(DumpAllRoots(), FullLayout(m_ours));
}

TEST_F(Registration, UnregisteringRemovesOurValuesAndLeavesTheExtensionKeys) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  // Another handler registered for ".mkv" keeps its entry.
  HKEY mkv = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (kHandlers + "\\.mkv").c_str(), 0, KEY_ALL_ACCESS, &mkv), ERROR_SUCCESS);
  const char other[] = "Another handler";
  // sizeof counts the terminator, as REG_SZ data should include it.
  ASSERT_EQ(RegSetValueExA(mkv, "{11111111-2222-3333-4444-555555555555}", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(other), sizeof(other)),
            ERROR_SUCCESS);
  RegCloseKey(mkv);

  ASSERT_EQ(DllUnregisterServer(), S_OK);
  Lines expected = kAfterUnregistering;
  // The ".mkv" key now holds a value, so its bare line gives way to the line of that value.
  expected[3] = "HKCU\\" + kHandlers + "\\.mkv : {11111111-2222-3333-4444-555555555555} = \"Another handler\"";
  EXPECT_EQ(DumpAllRoots(), expected);

  EXPECT_EQ(DllUnregisterServer(), S_OK);  // again, with nothing left to remove
  EXPECT_EQ(DumpAllRoots(), expected);
}

TEST_F(Registration, AnOlderCopyDoesNotReplaceANewerRegisteredOne) {
  struct Case {
    const char* name;
    std::optional<Version> registered;  // the version of the copy registered first
    std::optional<Version> ours;        // the version of the copy registering now
    bool registeredStillExists;
    bool replaces;
  };
  const Case cases[] = {
      {"registered copy newer", V(1, 0, 0, 6), V(1, 0, 0, 5), true, false},
      {"registered copy newer in the high half", V(2, 0, 0, 0), V(1, 9, 9, 9), true, false},
      {"same version", V(1, 0, 0, 5), V(1, 0, 0, 5), true, true},
      {"registered copy older", V(1, 0, 0, 4), V(1, 0, 0, 5), true, true},
      {"registered copy older in the high half, larger low half", V(1, 0, 9, 9), V(1, 1, 0, 0), true, true},
      {"registered copy gone", V(1, 0, 0, 6), V(1, 0, 0, 5), false, true},
      {"registered copy without a version", std::nullopt, V(1, 0, 0, 5), true, true},
      {"our copy without a version", V(1, 0, 0, 6), std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forget();
    std::string registered = MakeCopy("registered/mkvsource.dll", c.registered);
    std::string ours = MakeCopy("ours/mkvsource.dll", c.ours);
    UseCopy(registered);
    ASSERT_EQ(DllRegisterServer(), S_OK);
    // Deleted only after it has registered itself, which leaves a registry entry that points to no
    // file.
    if (!c.registeredStillExists) std::filesystem::remove(registered);
    // Take one of the values away: a registration that runs puts it back.
    ASSERT_EQ(RegDeleteKeyValueA(HKEY_CURRENT_USER, (kHandlers + "\\.webm").c_str(), kClsid.c_str()), ERROR_SUCCESS);
    Lines before = DumpAllRoots();

    UseCopy(ours);
    // The result is S_OK whether or not the guard held the registration back, so only the dump
    // tells the two outcomes apart.
    EXPECT_EQ(DllRegisterServer(), S_OK);
    if (c.replaces)
      EXPECT_EQ(DumpAllRoots(), FullLayout(ours));
    else
      EXPECT_EQ(DumpAllRoots(), before);
  }
}

TEST_F(Registration, ACopyUnregistersOnlyItsOwnOrAnOrphanedRegistration) {
  struct Case {
    const char* name;
    const char* registeredCopy;  // relative path of the copy registered first
    bool keepRegisteredCopy;
    bool removes;
  };
  // Our copy has the higher version in every row, so the first row shows that a newer version
  // gives no right to remove another copy's entries. Where file names are case-sensitive, the last
  // row creates two existing files, and the removal then depends on comparing the paths without
  // regard to case.
  const Case cases[] = {
      {"another existing copy", "other/mkvsource.dll", true, false},
      {"another copy, since deleted", "other/mkvsource.dll", false, true},
      {"this copy, named in other letter case", "OURS/MKVSOURCE.DLL", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forget();
    std::string registered = MakeCopy(c.registeredCopy, V(1, 0, 0, 1));
    std::string ours = MakeCopy("ours/mkvsource.dll", V(1, 0, 0, 9));
    UseCopy(registered);
    ASSERT_EQ(DllRegisterServer(), S_OK);
    if (!c.keepRegisteredCopy) std::filesystem::remove(registered);
    Lines before = DumpAllRoots();

    UseCopy(ours);
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(DumpAllRoots(), c.removes ? kAfterUnregistering : before);
  }
}

TEST_F(Registration, ARefusedClassKeyFailsAndWritesNothing) {
  platform::DenyRegistryWrites(HKEY_CLASSES_ROOT, "CLSID");
  EXPECT_EQ(DllRegisterServer(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  // The empty dump also covers the type library and the handler entries: a failure at the class
  // key ends the registration before either is written.
  EXPECT_EQ(DumpAllRoots(), Lines{});
}

TEST_F(Registration, TheHandlerEntriesGoToTheMachineWhenTheUserKeyIsRefused) {
  platform::DenyRegistryWrites(HKEY_CURRENT_USER, "Software\\Microsoft");
  ASSERT_EQ(DllRegisterServer(), S_OK);
  // No HKCU line is expected, not even an empty key, and the HKLM handlers key no longer appears
  // bare because it now has subkeys.
  EXPECT_EQ(DumpAllRoots(), Join({ServerLines(m_ours), TypeLibraryLines(m_ours), HandlerLines("HKLM")}));
}

TEST_F(Registration, AModuleWithoutTypeLibraryReportsTheLoadFailureAfterTheEntries) {
  // Takes back what SetUp stated for our copy, while its file and version stay.
  platform::ClearTypeLibraries();
  EXPECT_EQ(DllRegisterServer(), TYPE_E_CANTLOADLIBRARY);
  // Nothing is rolled back: the class and handler entries remain although the call reports
  // failure.
  EXPECT_EQ(DumpAllRoots(), Join({ServerLines(m_ours), HandlerLines("HKCU"), {"HKLM\\" + kHandlers}}));
}

TEST_F(Registration, AModulePathThatFillsThePathBufferFails) {
  // With 300 letters and the extension the path exceeds MAX_PATH (260) whatever the temporary
  // directory is. The file is not created, since only the name matters.
  std::string longPath = m_dir.path().string() + "/" + std::string(300, 'x') + ".dll";
  UseCopy(longPath);
  EXPECT_EQ(DllRegisterServer(), E_FAIL);
  // The key exists but has no default value, so the failure comes after InprocServer32 is created
  // and before the path is written. The handler keys are not reached.
  EXPECT_EQ(RegisteredPath(), "(no value)");
  EXPECT_EQ(ValueOf(HKEY_CURRENT_USER, kHandlers + "\\.mkv", kClsid.c_str()), "(no key)");
}

TEST_F(Registration, AnUnterminatedRegisteredPathIsReadSafely) {
  // The key is built by hand because the server's own registration would store a proper path.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ("CLSID\\" + kClsid + "\\InprocServer32").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  std::string filler(MAX_PATH - 1, 'A');  // fills the reader's buffer exactly, no terminator
  // The size passed is 259, the characters alone, so the stored data has no terminator.
  ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(filler.data()),
                           static_cast<DWORD>(filler.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(DllRegisterServer(), S_OK);  // names no existing file: registration goes on
  EXPECT_EQ(RegisteredPath(), m_ours);
}
