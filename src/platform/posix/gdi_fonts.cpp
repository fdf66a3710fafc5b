/*
 * Keeps a process-wide list of installed fonts, filled from memory blocks or files, and reads the
 * family names out of TrueType and OpenType data itself. Both add functions pass the raw bytes to
 * FontFamilies, which calls FamilyAt once per font, and then append one entry per family under
 * g_lock. The entries of one call share an installation number, so that they can be removed
 * together later. Parsing happens before the lock is taken, and InstalledFonts hands out a copy of
 * the list.
 */
#include "platform/posix/gdi_fonts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/posix/text.h"

namespace {

// ---- Reading the font image (every read bounds-checked) -------------------------------------

class FontBytes {
 public:
  // Borrows the bytes, so the buffer must outlive this object. U16, U32 and At do no checking of
  // their own: call Has for the range first.
  FontBytes(const BYTE* data, size_t size) : m_data(data), m_size(size) {}
  // Subtracting instead of adding keeps a huge offset or count from wrapping round. With 100
  // bytes, offset 90 and count 20, the test is 20 <= 10 and fails.
  bool Has(size_t offset, size_t count) const { return offset <= m_size && count <= m_size - offset; }
  uint32_t U16(size_t offset) const { return uint32_t{m_data[offset]} << 8 | m_data[offset + 1]; }
  uint32_t U32(size_t offset) const { return U16(offset) << 16 | U16(offset + 2); }
  const BYTE* At(size_t offset) const { return m_data + offset; }

 private:
  const BYTE* m_data;
  size_t m_size;
};

// Packs four characters in the big-endian order that U32 reads, so Tag("name") is 0x6E616D65 and
// compares directly with a tag in the file. The array type admits exactly four characters plus the
// terminator.
constexpr uint32_t Tag(const char (&t)[5]) {
  return uint32_t{static_cast<BYTE>(t[0])} << 24 | uint32_t{static_cast<BYTE>(t[1])} << 16 |
         uint32_t{static_cast<BYTE>(t[2])} << 8 | static_cast<BYTE>(t[3]);
}

std::string Utf16BeToUtf8(const BYTE* text, size_t bytes) {
  std::u16string wide;
  // A trailing odd byte is dropped: 5 bytes give 2 code units.
  for (size_t i = 0; i + 1 < bytes; i += 2) wide.push_back(static_cast<char16_t>(text[i] << 8 | text[i + 1]));
  if (wide.empty()) return {};
  // The first call only measures. Because the length is passed explicitly, no terminator is
  // counted in the result.
  int needed = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(needed > 0 ? needed : 0), '\0');
  if (needed > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), needed, nullptr, nullptr);
  return out;
}

// The family name (name ID 1) of the font whose offset table starts at `offset`: a Windows
// Unicode record (US English preferred), else a Unicode one, else a Macintosh Roman one.
std::string FamilyAt(const FontBytes& font, size_t offset) {
  if (!font.Has(offset, 12)) return {};
  const uint32_t version = font.U32(offset);
  if (version != 0x00010000 && version != Tag("true") && version != Tag("OTTO")) return {};
  const size_t tables = font.U16(offset + 4);
  // Each table record takes 16 bytes: tag, checksum, offset and length. This one check covers the
  // reads in the loop below.
  if (!font.Has(offset + 12, tables * 16)) return {};
  size_t nameTable = 0, nameLength = 0;
  for (size_t i = 0; i < tables; ++i) {
    const size_t record = offset + 12 + i * 16;
    if (font.U32(record) == Tag("name")) {
      // Table offsets count from the start of the whole image, not from this font's offset table,
      // so `offset` must not be added even inside a collection.
      nameTable = font.U32(record + 8);
      nameLength = font.U32(record + 12);
    }
  }
  // The name table's header is 6 bytes: format, record count and the start of the string area.
  if (nameTable == 0 || !font.Has(nameTable, nameLength) || nameLength < 6) return {};
  const size_t count = font.U16(nameTable + 2);
  const size_t strings = nameTable + font.U16(nameTable + 4);
  if (!font.Has(nameTable + 6, count * 12)) return {};

  int bestScore = 0;
  std::string best;
  for (size_t i = 0; i < count; ++i) {
    const size_t record = nameTable + 6 + i * 12;
    const uint32_t platformId = font.U16(record), encodingId = font.U16(record + 2);
    const uint32_t languageId = font.U16(record + 4), nameId = font.U16(record + 6);
    const size_t length = font.U16(record + 8), at = strings + font.U16(record + 10);
    // The string's range comes from the file as well, so a record pointing outside the image is
    // skipped and the others still get their chance.
    if (nameId != 1 || length == 0 || !font.Has(at, length)) continue;
    int score = 0;
    bool utf16 = true;
    if (platformId == 3 && (encodingId == 1 || encodingId == 0))
      score = languageId == 0x409 ? 4 : 3;
    else if (platformId == 0)
      score = 2;
    else if (platformId == 1 && encodingId == 0)
      score = 1, utf16 = false;
    // Score 0 stands for a platform or encoding not handled here and cannot pass; on a tie the
    // earlier record stays.
    if (score <= bestScore) continue;
    std::string name = utf16 ? Utf16BeToUtf8(font.At(at), length)
                             : std::string(reinterpret_cast<const char*>(font.At(at)), length);
    // A record that converts to nothing must not raise bestScore, or it would shut out a usable
    // record with a lower score.
    if (name.empty()) continue;
    bestScore = score;
    best = std::move(name);
  }
  return best;
}

// ---- The process's installed fonts -------------------------------------------------------------

std::mutex g_lock;
// Guarded by g_lock, as are the two counters below. Entries from memory carry a handle and an
// empty file name; entries from a file carry the name and a null handle.
std::vector<platform::InstalledFont> g_fonts;
uintptr_t g_nextHandle = 0x4000;
unsigned g_nextInstallation = 1;

// Appends the file's contents to `bytes`; after a failure `bytes` may hold part of them.
bool ReadWholeFile(const char* path, std::vector<BYTE>& bytes) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  // Growing the vector can throw, and catching that here lets the descriptor still be closed.
  try {
    BYTE chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  ::close(fd);
  return ok;
}

}  // namespace

namespace platform {

// Gives one name per font. A plain font yields one name or none, while a collection yields all its
// names or none at all.
std::vector<std::string> FontFamilies(const BYTE* data, size_t size) {
  std::vector<std::string> families;
  if (!data) return families;
  const FontBytes font(data, size);
  if (font.Has(0, 12) && font.U32(0) == Tag("ttcf")) {
    const size_t count = font.U32(8);
    // The offsets follow the 12-byte header, 4 bytes each, so a collection of 3 needs 24 bytes. An
    // absurd count is refused here, before the loop.
    if (!font.Has(12, count * 4)) return {};
    for (size_t i = 0; i < count; ++i) {
      std::string family = FamilyAt(font, font.U32(12 + 4 * i));
      if (family.empty()) return {};  // a damaged collection is no font
      families.push_back(std::move(family));
    }
    return families;
  }
  std::string family = FamilyAt(font, 0);
  if (!family.empty()) families.push_back(std::move(family));
  return families;
}

std::vector<InstalledFont> InstalledFonts() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_fonts;
}

}  // namespace platform

HANDLE AddFontMemResourceEx(PVOID fileView, DWORD size, PVOID reserved, DWORD* numFonts) {
  if (!fileView || size == 0 || reserved || !numFonts) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::vector<std::string> families = platform::FontFamilies(static_cast<const BYTE*>(fileView), size);
  // Nothing is registered and *numFonts stays unwritten when no family can be read.
  if (families.empty()) return nullptr;
  std::lock_guard<std::mutex> lock(g_lock);
  HANDLE handle = reinterpret_cast<HANDLE>(g_nextHandle++);
  const unsigned installation = g_nextInstallation++;
  // Only names and bookkeeping are stored, not the font bytes.
  for (const std::string& family : families) g_fonts.push_back({family, {}, FR_PRIVATE, handle, installation});
  *numFonts = static_cast<DWORD>(families.size());
  return handle;
}

BOOL RemoveFontMemResourceEx(HANDLE fontHandle) {
  std::lock_guard<std::mutex> lock(g_lock);
  const size_t before = g_fonts.size();
  // The test for a null handle matters: fonts added from a file have a null handle and would
  // otherwise all be erased by a null argument.
  std::erase_if(g_fonts, [&](const platform::InstalledFont& f) { return fontHandle && f.handle == fontHandle; });
  return g_fonts.size() != before;
}

int AddFontResourceExA(LPCSTR name, DWORD flags, PVOID reserved) {
  if (!name || reserved || (flags & ~(FR_PRIVATE | FR_NOT_ENUM)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::vector<BYTE> bytes;
  if (!ReadWholeFile(name, bytes)) return 0;
  // An empty file may give a null data pointer, which FontFamilies answers with an empty list, so
  // the result is 0.
  const std::vector<std::string> families = platform::FontFamilies(bytes.data(), bytes.size());
  std::lock_guard<std::mutex> lock(g_lock);
  const unsigned installation = g_nextInstallation++;
  for (const std::string& family : families) g_fonts.push_back({family, name, flags, nullptr, installation});
  return static_cast<int>(families.size());
}

// Undoes one AddFontResourceExA call, so a file added twice with the same flags needs two
// removals.
BOOL RemoveFontResourceExA(LPCSTR name, DWORD flags, PVOID reserved) {
  if (!name) return FALSE;
  std::lock_guard<std::mutex> lock(g_lock);
  // One installation of the file with these flags: the oldest.
  auto first = std::find_if(g_fonts.begin(), g_fonts.end(), [&](const platform::InstalledFont& f) {
    // The name is compared as text, so another spelling of the same path does not match.
    return !f.handle && f.file == name && f.flags == flags;
  });
  if (first == g_fonts.end()) return FALSE;
  const unsigned installation = first->installation;
  // Takes out all families of that call, which matters for a collection with several entries.
  std::erase_if(g_fonts, [&](const platform::InstalledFont& f) { return f.installation == installation; });
  return TRUE;
}
