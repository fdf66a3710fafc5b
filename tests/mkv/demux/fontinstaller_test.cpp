// CFontInstaller against the platform layer's GDI font list: which way a font is installed,
// that everything is removed and the temporary files deleted, and which attachments are fonts.
#include "mkv/demux/fontinstaller.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/memory_reader.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const char kFontPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kFamily[] = "DejaVu Sans";

// A file that cannot be opened gives an empty vector rather than an error; the size check in SetUp
// turns that into a clear failure.
std::vector<BYTE> ReadFont() {
  std::ifstream in(kFontPath, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One name per installed entry, duplicates kept, so a font installed twice shows up as two equal
// names.
std::vector<std::string> Families() {
  std::vector<std::string> families;
  for (const platform::InstalledFont& font : platform::InstalledFonts()) families.push_back(font.family);
  return families;
}

// The installer's temporary files in a directory.
std::vector<fs::path> FontFiles(const fs::path& directory) {
  std::vector<fs::path> files;
  // With an error code the iterator does not throw: a directory that cannot be opened yields no
  // entries, and the result is simply empty.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error))
    if (entry.path().filename().string().rfind("g_f", 0) == 0) files.push_back(entry.path());
  return files;
}

// One recorded MoveFileExA call. The source path is copied so that it outlives the call, and a
// null target, which a std::string cannot hold, is kept as a flag.
struct MoveCall {
  std::string from;
  bool toNull;
  DWORD flags;
};
// Global because the replacement below is a plain function with no object to write to; SetUp
// empties it so that no test sees another's calls.
std::vector<MoveCall> g_moves;
// Reports success without moving or deleting anything, so the test can inspect the request itself.
BOOL WINAPI RecordingMoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  g_moves.push_back({from, to == nullptr, flags});
  return TRUE;
}
// The real function returns the number of fonts added, so 0 means that the file was refused.
int WINAPI RefusingAddFontResourceExA(LPCSTR, DWORD, PVOID) { return 0; }

// Points TMPDIR at a directory of the test's own, so the installer's temporary files can be found
// and counted there. TearDown puts back the environment and the platform modules, then checks the
// process-wide font list, which would otherwise carry a leftover into the next test.
class FontInstallerTest : public testing::Test {
 protected:
  void SetUp() override {
    m_font = ReadFont();
    ASSERT_GT(m_font.size(), 1000u) << kFontPath << " (fonts-dejavu-core) is needed";
    const char* old = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer from getenv. m_hadTmp keeps an unset
    // variable apart from one set to an empty value.
    m_oldTmp = old ? old : "";
    m_hadTmp = old != nullptr;
    setenv("TMPDIR", m_temp.path().c_str(), 1);
    g_moves.clear();
  }
  void TearDown() override {
    if (m_hadTmp)
      setenv("TMPDIR", m_oldTmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
    platform::RestoreModules();
    // Installers are locals of the test bodies, so their destructors have already run by now.
    EXPECT_TRUE(platform::InstalledFonts().empty()) << "a test left fonts installed";
  }

  DWORD FontSize() const { return static_cast<DWORD>(m_font.size()); }

  std::vector<BYTE> m_font;
  test_support::TempDir m_temp;
  std::string m_oldTmp;
  bool m_hadTmp = false;
};

}  // namespace

TEST_F(FontInstallerTest, TemporaryFileFirstThenRemovedAndDeleted) {
  CFontInstaller installer;
  ASSERT_TRUE(installer.InstallFont(m_font.data(), FontSize()));
  ASSERT_EQ(installer.fileFonts.size(), 1u);
  EXPECT_TRUE(installer.memoryFonts.empty());
  // Keeps its own copy of the path, since RemoveFonts empties fileFonts and the file's absence is
  // checked afterwards.
  const fs::path file = installer.fileFonts[0];
  EXPECT_EQ(file.parent_path(), m_temp.path());
  EXPECT_EQ(fs::file_size(file), m_font.size());

  const std::vector<platform::InstalledFont> fonts = platform::InstalledFonts();
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].family, kFamily);
  EXPECT_EQ(fonts[0].file, file.string());
  EXPECT_EQ(fonts[0].flags, static_cast<DWORD>(FR_PRIVATE));

  installer.RemoveFonts();
  EXPECT_TRUE(platform::InstalledFonts().empty());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(installer.fileFonts.empty());
}

TEST_F(FontInstallerTest, FromMemoryWhenTheFileWayFails) {
  struct Case {
    const char* what;
    // A plain function pointer: the lambdas below capture nothing, which is why the directory is
    // passed in as an argument.
    void (*arrange)(const fs::path& temp);
  };
  const Case cases[] = {
      {"no AddFontResourceExA", [](const fs::path&) { platform::RemoveModuleExport("gdi32.dll", "AddFontResourceExA"); }},
      {"the file is refused",
       [](const fs::path&) {
         platform::ReplaceModuleExport("gdi32.dll", "AddFontResourceExA",
                                       reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&RefusingAddFontResourceExA)));
       }},
      {"no temporary directory", [](const fs::path& temp) { setenv("TMPDIR", (temp / "missing").c_str(), 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the previous case. Otherwise the refusing export would still be in place for the
    // missing-directory case, which would then pass for the wrong reason.
    platform::RestoreModules();
    setenv("TMPDIR", m_temp.path().c_str(), 1);
    // Must come before the installer is built, because its constructor looks up the functions it
    // will call.
    c.arrange(m_temp.path());
    {
      CFontInstaller installer;
      ASSERT_TRUE(installer.InstallFont(m_font.data(), FontSize()));
      EXPECT_TRUE(installer.fileFonts.empty());
      ASSERT_EQ(installer.memoryFonts.size(), 1u);
      EXPECT_EQ(Families(), std::vector<std::string>{kFamily});
      // An empty file name shows that the entry came from memory and not from a temporary file.
      EXPECT_TRUE(platform::InstalledFonts()[0].file.empty());
      EXPECT_TRUE(FontFiles(m_temp.path()).empty());  // a refused file is deleted
    }  // the destructor removes the font
    EXPECT_TRUE(platform::InstalledFonts().empty());
  }
}

TEST_F(FontInstallerTest, DataThatIsNoFontIsDropped) {
  CFontInstaller installer;
  std::vector<BYTE> garbage(m_font.begin(), m_font.begin() + 12);  // an offset table and nothing more
  EXPECT_FALSE(installer.InstallFont(garbage.data(), static_cast<DWORD>(garbage.size())));
  EXPECT_TRUE(installer.fileFonts.empty());
  EXPECT_TRUE(installer.memoryFonts.empty());
  EXPECT_TRUE(FontFiles(m_temp.path()).empty());

  // Without gdi32 nothing is looked up and nothing installed.
  platform::RemoveModule("gdi32.dll");
  // A new installer is needed because the one above already looked up its functions while gdi32
  // was present.
  CFontInstaller withoutGdi;
  EXPECT_EQ(withoutGdi.addFontMem, nullptr);
  EXPECT_EQ(withoutGdi.addFontFile, nullptr);
  EXPECT_NE(withoutGdi.moveFile, nullptr);
  EXPECT_FALSE(withoutGdi.InstallFont(m_font.data(), FontSize()));
}

TEST_F(FontInstallerTest, UndeletableFileIsScheduledForDeletionAtRestart) {
  // Replaced before the installer is constructed, so that its lookup finds the recording function.
  platform::ReplaceModuleExport("kernel32.dll", "MoveFileExA",
                                reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&RecordingMoveFileExA)));
  CFontInstaller installer;
  ASSERT_TRUE(installer.InstallFont(m_font.data(), FontSize()));
  const std::string file = installer.fileFonts.at(0);
  ASSERT_TRUE(fs::remove(file));  // DeleteFileA will fail
  installer.RemoveFonts();
  ASSERT_EQ(g_moves.size(), 1u);
  EXPECT_EQ(g_moves[0].from, file);
  // For MoveFileExA, a null target together with the delay flag means deletion at the next
  // restart.
  EXPECT_TRUE(g_moves[0].toNull);
  EXPECT_EQ(g_moves[0].flags, static_cast<DWORD>(MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_TRUE(platform::InstalledFonts().empty());
}

TEST_F(FontInstallerTest, OnlyCompleteTrueTypeAttachmentsAreInstalled) {
  // The file's bytes: some filler, the font, more filler.
  const size_t at = 100;
  ebml_test::Bytes bytes;
  bytes.reserve(at + m_font.size() + 50);
  bytes.assign(at, 0xEE);
  bytes.insert(bytes.end(), m_font.begin(), m_font.end());
  bytes.insert(bytes.end(), 50, 0xEE);
  test_support::MemoryReader reader(bytes);
  CMkvFileRoot root(&reader, true);

  // Adds an entry that only describes a range of the file; the font's bytes stay in the reader
  // until the installer asks for them.
  auto attach = [&](CMkvAttachments& list, const char* mime, uint64_t pos, uint64_t size) {
    CMkvAttachedFile file;
    file.FileMimeType = mime;
    file.dataPos = pos;
    file.dataSize = size;
    list.files.push_back(file);
  };
  CMkvAttachments& first = root.segment.attachments.emplace_back();
  // This entry and the one in the second list pair the plain type with the font's exact range. The
  // others each change one thing, either the type's spelling or the range.
  attach(first, "application/x-truetype-font", at, m_font.size());
  attach(first, "application/vnd.ms-opentype", at, m_font.size());
  attach(first, "application/x-font-ttf", at, m_font.size());
  attach(first, "APPLICATION/X-TRUETYPE-FONT", at, m_font.size());
  attach(first, "application/x-truetype-font", bytes.size(), m_font.size());           // starts at the end
  // The file is the font plus 150 bytes, so a range of that length starting at 100 ends 100 bytes
  // too far.
  attach(first, "application/x-truetype-font", at, bytes.size());                      // runs past the end
  // Cut to 32 bits, this size would be exactly the font's size and look valid, so the check has to
  // be made on the full 64-bit value.
  attach(first, "application/x-truetype-font", at, uint64_t{1} << 32 | m_font.size());  // wider than 32 bits
  attach(first, "application/x-truetype-font", at, 0);
  CMkvAttachments& second = root.segment.attachments.emplace_back();
  attach(second, "application/x-truetype-font", at, m_font.size());

  CFontInstaller installer;
  installer.InstallAttachedFonts(root);
  // Nine attachments give two fonts. Both lists are walked, and the same font data attached twice
  // is installed twice.
  EXPECT_EQ(Families(), (std::vector<std::string>{kFamily, kFamily}));
  EXPECT_EQ(installer.fileFonts.size(), 2u);
  installer.RemoveFonts();
  EXPECT_TRUE(FontFiles(m_temp.path()).empty());
}

TEST_F(FontInstallerTest, AFontReadOnlyInPartIsNotInstalled) {
  // The reader claims more bytes than it has: the read of the font comes back short.
  ebml_test::Bytes bytes(m_font.begin(), m_font.begin() + m_font.size() / 2);
  test_support::MemoryReader reader(bytes, static_cast<LONGLONG>(m_font.size()));
  CMkvFileRoot root(&reader, true);
  CMkvAttachedFile file;
  file.FileMimeType = "application/x-truetype-font";
  file.dataPos = 0;
  // Equal to the length the reader claims, so the range itself looks valid and only the short read
  // can reveal the missing half.
  file.dataSize = m_font.size();
  root.segment.attachments.emplace_back().files.push_back(file);

  CFontInstaller installer;
  installer.InstallAttachedFonts(root);
  EXPECT_TRUE(platform::InstalledFonts().empty());
  EXPECT_TRUE(FontFiles(m_temp.path()).empty());
}
