// Subtitle tracks: MFMediaType_Subtitle with the MFSubtitleFormat_* subtypes and their headers;
// codecs Media Foundation has no subtitle format for get no type (and so no stream).
#include <gtest/gtest.h>

#include "mftype_fixture.h"

using namespace mftype_test;

namespace {

TEST(SubtitleTypes, FormatsAndHeaders) {
  const Bytes header = {'[', 'S', 'c', 'r', 'i', 'p', 't', ' ', 'I', 'n', 'f', 'o', ']'};
  struct Case {
    const char* id;
    GUID subtype;
  };
  // Different IDs can lead to one subtype: the SSA and ASS spellings, with and without the S_TEXT
  // prefix, share MFSubtitleFormat_SSA.
  const Case cases[] = {
      {"S_TEXT/UTF8", MFSubtitleFormat_SRT},          {"S_TEXT/ASCII", MFSubtitleFormat_SRT},
      {"S_TEXT/SSA", MFSubtitleFormat_SSA},           {"S_TEXT/ASS", MFSubtitleFormat_SSA},
      {"S_SSA", MFSubtitleFormat_SSA},                {"S_ASS", MFSubtitleFormat_SSA},
      {"S_VOBSUB", MFSubtitleFormat_VobSub},          {"S_HDMV/PGS", MFSubtitleFormat_PGS},
      {"S_TEXT/WEBVTT", MFSubtitleFormat_WebVTT},     {"D_WEBVTT/SUBTITLES", MFSubtitleFormat_WebVTT},
      {"D_WEBVTT/CAPTIONS", MFSubtitleFormat_WebVTT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Each ID is built twice, with and without codec data, because missing data must not cost the
    // track its type.
    for (const Bytes& data : {header, Bytes{}}) {
      Built built = Build(Track(c.id, data));
      ASSERT_EQ(built.hr, S_OK);
      EXPECT_EQ(Guid(built.type(), MF_MT_MAJOR_TYPE), MFMediaType_Subtitle);
      EXPECT_EQ(Guid(built.type(), MF_MT_SUBTYPE), c.subtype);
      // Without codec data the attribute must be absent, which differs from being present with
      // zero bytes.
      EXPECT_EQ(Blob(built.type(), MF_MT_USER_DATA), data.empty() ? std::nullopt : std::optional(data));
      EXPECT_EQ(U32(built.type(), MF_MT_ALL_SAMPLES_INDEPENDENT), 1u);
    }
  }
  for (const char* id : {"S_TEXT/USF", "S_TEXT/SSF", "S_DVBSUB", "S_HDMV/TEXTST", "S_KATE", "S_LINE21", "S_IMAGE/BMP"}) {
    SCOPED_TRACE(id);
    // S_FALSE is a success code, so SUCCEEDED would not tell it from S_OK. The exact value is
    // compared, and the header passed in shows that valid-looking data does not change the answer.
    EXPECT_EQ(Build(Track(id, header)).hr, S_FALSE);
  }
}

}  // namespace
