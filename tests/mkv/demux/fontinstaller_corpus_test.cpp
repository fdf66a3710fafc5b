// The font a real file carries (ass_font.mkv: DejaVuSans.ttf attached by mkvmerge) is read
// through the file root and installed for the process, then removed with its temporary file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "mkv/demux/fontinstaller.h"
#include "mkv/ebml/mkvfile.h"
#include "mkv/mfsource/filereader.h"
#include "support/corpus.h"
#include "support/temp_dir.h"

TEST(FontInstallerCorpus, TheAttachedFontIsInstalledAndRemoved) {
  test_support::TempDir temp;
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", temp.path().c_str(), 1);
  const std::string file = corpus::Dir() + "/ass_font.mkv";
  HANDLE handle =
      CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << file;
  CFileReader* reader = new CFileReader(handle);
  CMkvFileRoot root(reader, true);
  reader->Release();
  ASSERT_EQ(root.Open(), S_OK);

  {
    CFontInstaller installer;
    installer.InstallAttachedFonts(root);
    const std::vector<platform::InstalledFont> fonts = platform::InstalledFonts();
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].family, "DejaVu Sans");  // the family the file's ASS styles name
    EXPECT_EQ(fonts[0].flags, static_cast<DWORD>(FR_PRIVATE));
    ASSERT_EQ(installer.fileFonts.size(), 1u);
    EXPECT_EQ(std::filesystem::path(installer.fileFonts[0]).parent_path(), temp.path());
    EXPECT_EQ(std::filesystem::file_size(installer.fileFonts[0]),
              std::filesystem::file_size("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  }
  EXPECT_TRUE(platform::InstalledFonts().empty());
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
  if (oldTmp)
    setenv("TMPDIR", savedTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
}
