// UTF-8 <-> UTF-16 conversion as the product uses it. These tests build natively and for
// Windows, so the same expectations are checked against the platform itself under Wine.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"

namespace {

// Converts in two calls: the first, with a null buffer, only returns the number of UTF-16 units
// needed, and the second fills a string of that size. The length is passed explicitly, so no
// terminator is converted or counted.
std::u16string ToWide(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  // A count of 0 comes from empty input or a failed conversion, and both end as an empty string.
  // Calling again with a buffer size of 0 would merely ask for the length once more.
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                        reinterpret_cast<LPWSTR>(out.data()), n);
  return out;
}

// The reverse of ToWide, with the same two calls. The last two arguments stay null because the
// platform does not accept a default character for CP_UTF8.
std::string ToUtf8(const std::u16string& wide) {
  int n = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<LPCWSTR>(wide.data()), static_cast<int>(wide.size()),
                              nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<LPCWSTR>(wide.data()), static_cast<int>(wide.size()),
                        out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

// Checks each pair in both directions. The last case turns four bytes into two units: U+1F3AC
// becomes 0xD83C 0xDFAC.
TEST(Utf8, ValidTextRoundTrips) {
  struct Case {
    std::string utf8;
    std::u16string wide;
  } cases[] = {
      {"", u""},
      {"eng", u"eng"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
      {"\xF0\x9F\x8E\xAC", u"\U0001F3AC"},  // a surrogate pair
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(ToWide(c.utf8), c.wide);
    EXPECT_EQ(ToUtf8(c.wide), c.utf8);
  }
}

// Checked in one direction only, since U+FFFD does not tell which byte it replaced. The literal
// holding 0xFF is split before "b", which the hex escape would otherwise take as another digit.
TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string wide;
  } cases[] = {
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\x80", u"\uFFFD"},
      {"\xC3", u"\uFFFD"},        // truncated sequence at the end
      {"\xC0\xAF", u"\uFFFD\uFFFD"},  // overlong form
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(ToWide(c.utf8), c.wide);
  }
  // With this flag a bad byte makes the whole call fail instead of being replaced.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(Utf8, TerminatorsAndBufferSizes) {
  // -1: zero-terminated input; the terminator is converted and counted.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);
  WCHAR wide[4];
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, 4), 4);
  EXPECT_EQ(wide[3], 0);
  // Four units do not fit in two, and the result is 0 rather than the number that did fit.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // One byte for 'h', two for U+00E9 and one for the terminator make the 4 expected below.
  const WCHAR text[] = {'h', 0x00E9, 0};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr), 4);
  char narrow[2];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(lstrlenW(text), 2);
}

TEST(Utf8, LoneSurrogatesBecomeReplacementCharacters) {
  // 0xD800 opens a surrogate pair that 'b' cannot complete. It becomes the three bytes of U+FFFD,
  // so three units give five bytes.
  const WCHAR lone[] = {'a', 0xD800, 'b'};
  char out[8] = {};
  int n = WideCharToMultiByte(CP_UTF8, 0, lone, 3, out, sizeof out, nullptr, nullptr);
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "a\xEF\xBF\xBD" "b");
}

TEST(Guid, FormatsAndCompares) {
  const GUID g = {0xBB420AA4, 0x765B, 0x4A1F, {0x91, 0xFE, 0xD6, 0xA8, 0xA1, 0x43, 0x92, 0x4C}};
  GUID copy = g;
  EXPECT_TRUE(IsEqualGUID(g, copy));
  // Changes one bit of the last byte, so a comparison that stopped early would still report
  // equality.
  copy.Data4[7] ^= 1;
  EXPECT_FALSE(IsEqualGUID(g, copy));
  EXPECT_TRUE(IsEqualGUID(GUID_NULL, GUID{}));

  // 32 digits, 4 hyphens and 2 braces make 38 characters, and the terminator makes 39.
  WCHAR text[39];
  ASSERT_EQ(StringFromGUID2(g, text, 39), 39);
  EXPECT_TRUE(platform::WideEqualsAscii(text, "{BB420AA4-765B-4A1F-91FE-D6A8A143924C}"));
  // One unit too few gives 0. The parse below reads the same buffer, so it relies on this failed
  // call leaving the text intact.
  EXPECT_EQ(StringFromGUID2(g, text, 38), 0);
  GUID parsed;
  ASSERT_EQ(CLSIDFromString(text, &parsed), S_OK);
  EXPECT_TRUE(IsEqualGUID(parsed, g));
}

TEST(WideHelpers, CompareWithAscii) {
  const WCHAR text[] = {'F', 'i', 'l', 'e', ':', 0};
  EXPECT_TRUE(platform::WideEqualsAscii(text, "File:"));
  EXPECT_FALSE(platform::WideEqualsAscii(text, "file:"));
  EXPECT_TRUE(platform::WideEqualsAscii(text, "file:", true));
  EXPECT_TRUE(platform::WideStartsWithAscii(text, "fil", true));
  // The prefix is one character longer than the text, so the match has to fail at the terminator.
  EXPECT_FALSE(platform::WideStartsWithAscii(text, "File:/"));
  EXPECT_EQ(platform::WideLength(text), 5u);
}
