// Subtitle media types and the subtitle information block.
#include "mkv/mediatypes/subtitle_mediatypes.h"

#include <gtest/gtest.h>

#include "built_mediatype.h"
#include "track_fixture.h"

using namespace mediatype_test;

namespace {

// Binds the subtitle builder to the shared call helper, so each test below supplies only a track
// and reads the result code, the type and the buffer size from one value.
Built Build(const CMkvTrackEntry& track) { return BuildWith(BuildSubtitleMediaType, track); }

// Each char becomes one wide unit without any decoding, so the input has to be plain ASCII.
CMkvWideString Wide(const std::string& ascii) { return CMkvWideString(ascii.begin(), ascii.end()); }

}  // namespace

// Identifiers are matched with their case: "S_TEXT/ass" is not taken for "S_TEXT/ASS". It still
// succeeds as a subtitle with a null subtype, just as "S_HDMV/PGS" does, so an unmatched row is
// not an error here.
TEST(SubtitleMediaTypes, CodecTable) {
  struct Case {
    const char* id;
    GUID major, subtype, format;
  };
  const Case cases[] = {
      {"S_TEXT/ASCII", MEDIATYPE_Text, GUID_NULL, FORMAT_None},
      {"S_LINE21", MEDIATYPE_AUXLine21Data, MEDIASUBTYPE_Line21_BytePair, FORMAT_None},
      {"S_TEXT/UTF8", MEDIATYPE_Subtitle, MEDIASUBTYPE_UTF8, FORMAT_SubtitleInfo},
      {"S_TEXT/SSA", MEDIATYPE_Subtitle, MEDIASUBTYPE_SSA, FORMAT_SubtitleInfo},
      {"S_SSA", MEDIATYPE_Subtitle, MEDIASUBTYPE_SSA, FORMAT_SubtitleInfo},
      {"S_TEXT/ASS", MEDIATYPE_Subtitle, MEDIASUBTYPE_ASS, FORMAT_SubtitleInfo},
      {"S_ASS", MEDIATYPE_Subtitle, MEDIASUBTYPE_ASS, FORMAT_SubtitleInfo},
      {"S_TEXT/SSF", MEDIATYPE_Subtitle, MEDIASUBTYPE_SSF, FORMAT_SubtitleInfo},
      {"S_SSF", MEDIATYPE_Subtitle, MEDIASUBTYPE_SSF, FORMAT_SubtitleInfo},
      {"S_TEXT/USF", MEDIATYPE_Subtitle, MEDIASUBTYPE_USF, FORMAT_SubtitleInfo},
      {"S_USF", MEDIATYPE_Subtitle, MEDIASUBTYPE_USF, FORMAT_SubtitleInfo},
      {"S_VOBSUB", MEDIATYPE_Subtitle, MEDIASUBTYPE_VOBSUB, FORMAT_SubtitleInfo},
      {"S_HDMV/PGS", MEDIATYPE_Subtitle, GUID_NULL, FORMAT_SubtitleInfo},
      {"S_TEXT/ass", MEDIATYPE_Subtitle, GUID_NULL, FORMAT_SubtitleInfo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Seven private bytes make the two block forms distinguishable: rows with FORMAT_SubtitleInfo
    // must end up at 520 + 7 = 527 bytes, while FORMAT_None rows must drop the private data and
    // have no block at all.
    Built built = Build(Track(c.id, Filled(7)));
    ASSERT_EQ(built.hr, S_OK);
    EXPECT_EQ(built.type.majortype, c.major);
    EXPECT_EQ(built.type.subtype, c.subtype);
    EXPECT_EQ(built.type.formattype, c.format);
    EXPECT_EQ(built.type.bFixedSizeSamples, TRUE);
    EXPECT_EQ(built.type.bTemporalCompression, FALSE);
    EXPECT_EQ(built.type.lSampleSize, 1u);
    EXPECT_EQ(built.type.cbFormat, c.format == FORMAT_None ? 0u : 520u + 7);
    EXPECT_EQ(built.bufferSize, 256000u);
  }
}

TEST(SubtitleMediaTypes, SubtitleInformationBlock) {
  CMkvTrackEntry track = Track("S_TEXT/ASS", Filled(1000));
  track.Language = "jpn";
  track.Name = Wide("Signs");
  Built built = Build(track);
  ASSERT_EQ(built.hr, S_OK);
  const CMediaType& t = built.type;
  ASSERT_EQ(t.cbFormat, 1520u);
  // The first field holds 520, the size of the fixed part and so the offset of the private data,
  // not the 1520 bytes of the whole block.
  EXPECT_EQ(U32(t, 0), 520u);
  EXPECT_EQ(Range(t, 4, 4), (Bytes{'j', 'p', 'n', 0}));
  const std::string name = "Signs";
  // The name field has 256 units of 16 bits starting at byte 8, which ends at 8 + 512 = 520, where
  // the private data begins. Units 5 to 255 must be zero, so leftover memory behind "Signs" would
  // fail the loop.
  for (size_t i = 0; i < 256; ++i) EXPECT_EQ(U16(t, 8 + 2 * i), i < name.size() ? name[i] : 0) << i;
  EXPECT_EQ(Range(t, 520, 1000), Filled(1000));
}

TEST(SubtitleMediaTypes, LanguageAndNameAreCut) {
  struct Case {
    std::string language;
    size_t nameLength;
    Bytes isoLang;
  };
  // The language keeps at most three characters plus a zero byte, and the name at most 255 units
  // plus a zero unit. A name of 300 is cut, 255 is the longest that fits whole, and 0 leaves the
  // field empty.
  const Case cases[] = {
      {"fre-CA", 300, {'f', 'r', 'e', 0}},
      {"", 255, {0, 0, 0, 0}},
      {"de", 0, {'d', 'e', 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    CMkvTrackEntry track = Track("S_TEXT/UTF8");
    track.Language = c.language;
    track.Name = CMkvWideString(c.nameLength, u'x');
    Built built = Build(track);
    ASSERT_EQ(built.hr, S_OK);
    ASSERT_EQ(built.type.cbFormat, 520u);
    EXPECT_EQ(Range(built.type, 4, 4), c.isoLang);
    const size_t kept = std::min<size_t>(c.nameLength, 255);
    // With an empty name, kept - 1 would wrap around in size_t, so the last kept unit is checked
    // only when there is one.
    if (kept) { EXPECT_EQ(U16(built.type, 8 + 2 * (kept - 1)), u'x'); }
    EXPECT_EQ(U16(built.type, 8 + 2 * kept), 0u);
    EXPECT_EQ(U16(built.type, 8 + 2 * 255), 0u);  // the last unit is always zero
  }
}

TEST(SubtitleMediaTypes, AllocationFailure) {
  CMediaType type;
  ULONG bufferSize = 0;
  // Armed for a single allocation directly ahead of the build, which must report the lack of
  // memory as an error and not as the S_FALSE given for skipped tracks.
  platform::FailNextTaskAllocations(1);
  EXPECT_EQ(BuildSubtitleMediaType(Track("S_TEXT/UTF8"), type, bufferSize), E_OUTOFMEMORY);
}
