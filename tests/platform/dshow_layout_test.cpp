// The DirectShow data definitions as the media type builders rely on them: structure sizes and
// field offsets of the format blocks and of the media type, the PROPVARIANT that attribute values
// travel in, and the GUID values. Built natively and for both Windows widths, so the same
// expectations hold for our definitions and for the SDK's.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/win32.h"

namespace {

// Gives the usual registry form without braces, in upper case. The 36 characters and the
// terminator fit into 40 bytes. Data1 is cast because its type may be unsigned long, which does
// not match %X.
std::string Text(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(g.Data1), g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

}  // namespace

TEST(DShowLayout, VideoBlocks) {
  EXPECT_EQ(sizeof(BITMAPINFOHEADER), 40u);
  EXPECT_EQ(offsetof(BITMAPINFOHEADER, biPlanes), 12u);
  EXPECT_EQ(offsetof(BITMAPINFOHEADER, biCompression), 16u);
  EXPECT_EQ(offsetof(BITMAPINFOHEADER, biClrUsed), 32u);

  // The two rectangles take 32 bytes, the two rates 8 and the frame time 8, which puts the bitmap
  // header at 48; its 40 bytes end the block at 88.
  EXPECT_EQ(sizeof(VIDEOINFOHEADER), 88u);
  EXPECT_EQ(offsetof(VIDEOINFOHEADER, rcTarget), 16u);
  EXPECT_EQ(offsetof(VIDEOINFOHEADER, dwBitRate), 32u);
  EXPECT_EQ(offsetof(VIDEOINFOHEADER, AvgTimePerFrame), 40u);
  EXPECT_EQ(offsetof(VIDEOINFOHEADER, bmiHeader), 48u);

  // Has the same fields as VIDEOINFOHEADER up to offset 48. Six 32-bit fields follow, which moves
  // the bitmap header to 72 and the end to 112. Code that reads bmiHeader must therefore know
  // which of the two blocks it holds.
  EXPECT_EQ(sizeof(VIDEOINFOHEADER2), 112u);
  EXPECT_EQ(offsetof(VIDEOINFOHEADER2, AvgTimePerFrame), 40u);
  EXPECT_EQ(offsetof(VIDEOINFOHEADER2, dwInterlaceFlags), 48u);
  EXPECT_EQ(offsetof(VIDEOINFOHEADER2, dwPictAspectRatioX), 56u);
  EXPECT_EQ(offsetof(VIDEOINFOHEADER2, dwPictAspectRatioY), 60u);
  EXPECT_EQ(offsetof(VIDEOINFOHEADER2, dwControlFlags), 64u);
  EXPECT_EQ(offsetof(VIDEOINFOHEADER2, bmiHeader), 72u);

  // The block starts with a whole VIDEOINFOHEADER, so its own fields begin at 88.
  EXPECT_EQ(offsetof(MPEG1VIDEOINFO, dwStartTimeCode), 88u);
  EXPECT_EQ(offsetof(MPEG1VIDEOINFO, cbSequenceHeader), 92u);
  // The sequence header is a variable-length tail declared with one byte. The offset is checked
  // and not the size, because sizeof would count that byte and the padding after it.
  EXPECT_EQ(offsetof(MPEG1VIDEOINFO, bSequenceHeader), 96u);

  // Here the leading block is a VIDEOINFOHEADER2, so the added fields begin at 112 and not at 88.
  EXPECT_EQ(offsetof(MPEG2VIDEOINFO, dwStartTimeCode), 112u);
  EXPECT_EQ(offsetof(MPEG2VIDEOINFO, cbSequenceHeader), 116u);
  EXPECT_EQ(offsetof(MPEG2VIDEOINFO, dwProfile), 120u);
  EXPECT_EQ(offsetof(MPEG2VIDEOINFO, dwLevel), 124u);
  EXPECT_EQ(offsetof(MPEG2VIDEOINFO, dwFlags), 128u);
  // This tail is declared as one DWORD, so the size of 136 already includes its first four bytes.
  // A block with n bytes of sequence header needs 132 + n.
  EXPECT_EQ(offsetof(MPEG2VIDEOINFO, dwSequenceHeader), 132u);
  EXPECT_EQ(sizeof(MPEG2VIDEOINFO), 136u);  // the platform's size, padding included
}

TEST(DShowLayout, AudioBlocksArePackedToTwoBytes) {
  // The fields add up to 18 bytes; with natural alignment the size would be rounded up to 20 and
  // everything placed after this header would shift.
  EXPECT_EQ(sizeof(WAVEFORMATEX), 18u);
  EXPECT_EQ(offsetof(WAVEFORMATEX, nSamplesPerSec), 4u);
  EXPECT_EQ(offsetof(WAVEFORMATEX, nAvgBytesPerSec), 8u);
  EXPECT_EQ(offsetof(WAVEFORMATEX, nBlockAlign), 12u);
  EXPECT_EQ(offsetof(WAVEFORMATEX, cbSize), 16u);
  EXPECT_EQ(sizeof(WAVEFORMATEXTENSIBLE), 40u);
  // The 18-byte header and the 2-byte samples union put the mask at 20, the GUID at 24 and the end
  // at 40.
  EXPECT_EQ(offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask), 20u);
  EXPECT_EQ(offsetof(WAVEFORMATEXTENSIBLE, SubFormat), 24u);
  EXPECT_EQ(sizeof(MPEG1WAVEFORMAT), 40u);
  EXPECT_EQ(offsetof(MPEG1WAVEFORMAT, dwHeadBitrate), 20u);
  // 30 is not a multiple of four, so this size also holds only with two-byte packing.
  EXPECT_EQ(sizeof(MPEGLAYER3WAVEFORMAT), 30u);
  EXPECT_EQ(offsetof(MPEGLAYER3WAVEFORMAT, fdwFlags), 20u);
}

// The structures that hold pointers have one layout per pointer width: 32-bit Windows, and
// 64-bit Windows (LLP64), whose pointers are 8-byte aligned while LONG and ULONG stay 32-bit. A
// 64-bit native host has the 64-bit layout.
struct PointerWidthLayout {
  size_t amPunk, amCbFormat, amPbFormat, amSize;
  size_t propvariantBlobData, propvariantSize;
};
// The format GUID ends at 44 + 16 = 60, where a 4-byte pointer fits without padding. The blob's
// size field at 8 is followed directly by its pointer at 12.
constexpr PointerWidthLayout kLayout32{60, 64, 68, 72, 12, 16};
// 60 is not a multiple of 8, so pUnk moves to 64. Four bytes of padding after cbFormat (72 to 76)
// put pbFormat at 80, and four after the blob's size put its pointer at 16.
constexpr PointerWidthLayout kLayout64{64, 72, 80, 88, 16, 24};
// Stops the build for any other pointer width, which would otherwise be measured against the
// 32-bit table.
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);
constexpr const PointerWidthLayout& kLayout = sizeof(void*) == 8 ? kLayout64 : kLayout32;

TEST(DShowLayout, MediaTypeFieldsForThePointerWidth) {
  // On a 64-bit native host a plain long may have 8 bytes. If ULONG or LONG were defined that way,
  // the fields behind lSampleSize would move.
  EXPECT_EQ(sizeof(ULONG), 4u);
  EXPECT_EQ(sizeof(LONG), 4u);
  EXPECT_EQ(offsetof(AM_MEDIA_TYPE, majortype), 0u);
  EXPECT_EQ(offsetof(AM_MEDIA_TYPE, subtype), 16u);
  EXPECT_EQ(offsetof(AM_MEDIA_TYPE, bFixedSizeSamples), 32u);
  EXPECT_EQ(offsetof(AM_MEDIA_TYPE, bTemporalCompression), 36u);
  EXPECT_EQ(offsetof(AM_MEDIA_TYPE, lSampleSize), 40u);
  EXPECT_EQ(offsetof(AM_MEDIA_TYPE, formattype), 44u);
  EXPECT_EQ(offsetof(AM_MEDIA_TYPE, pUnk), kLayout.amPunk);
  EXPECT_EQ(offsetof(AM_MEDIA_TYPE, cbFormat), kLayout.amCbFormat);
  EXPECT_EQ(offsetof(AM_MEDIA_TYPE, pbFormat), kLayout.amPbFormat);
  EXPECT_EQ(sizeof(AM_MEDIA_TYPE), kLayout.amSize);
}

TEST(DShowLayout, PropVariantForThePointerWidth) {
  // The type tag and three reserved words fill the first 8 bytes, so every member of the value
  // union starts at 8 for both widths.
  EXPECT_EQ(offsetof(PROPVARIANT, vt), 0u);
  EXPECT_EQ(offsetof(PROPVARIANT, uhVal), 8u);
  EXPECT_EQ(offsetof(PROPVARIANT, punkVal), 8u);
  EXPECT_EQ(offsetof(PROPVARIANT, blob.cbSize), 8u);
  EXPECT_EQ(offsetof(PROPVARIANT, blob.pBlobData), kLayout.propvariantBlobData);
  EXPECT_EQ(sizeof(PROPVARIANT), kLayout.propvariantSize);
}

TEST(DShowLayout, GuidValues) {
  struct Case {
    const GUID& guid;
    const char* text;
  };
  // The PCM and float subtypes carry the wave format tag (1 and 3) in Data1, followed by the same
  // tail as the video, audio and text major types.
  const Case cases[] = {
      {MEDIATYPE_Video, "73646976-0000-0010-8000-00AA00389B71"},
      {MEDIATYPE_Audio, "73647561-0000-0010-8000-00AA00389B71"},
      {MEDIATYPE_Text, "73747874-0000-0010-8000-00AA00389B71"},
      {MEDIATYPE_AUXLine21Data, "670AEA80-3A82-11D0-B79B-00AA003767A7"},
      {MEDIATYPE_Subtitle, "E487EB08-6B26-4BE9-9DD3-993434D313FD"},
      {FORMAT_None, "0F6417D6-C318-11D0-A43F-00A0C9223196"},
      {FORMAT_VideoInfo, "05589F80-C356-11CE-BF01-00AA0055595A"},
      {FORMAT_WaveFormatEx, "05589F81-C356-11CE-BF01-00AA0055595A"},
      {FORMAT_MPEGVideo, "05589F82-C356-11CE-BF01-00AA0055595A"},
      {FORMAT_VideoInfo2, "F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA"},
      {FORMAT_MPEG2Video, "E06D80E3-DB46-11CF-B4D1-00805F6CBBEA"},
      {FORMAT_SubtitleInfo, "A33D2F7D-96BC-4337-B23B-A8B9FBC295E9"},
      {MEDIASUBTYPE_RGB1, "E436EB78-524F-11CE-9F53-0020AF0BA770"},
      {MEDIASUBTYPE_RGB4, "E436EB79-524F-11CE-9F53-0020AF0BA770"},
      {MEDIASUBTYPE_RGB8, "E436EB7A-524F-11CE-9F53-0020AF0BA770"},
      {MEDIASUBTYPE_RGB565, "E436EB7B-524F-11CE-9F53-0020AF0BA770"},
      {MEDIASUBTYPE_RGB555, "E436EB7C-524F-11CE-9F53-0020AF0BA770"},
      {MEDIASUBTYPE_RGB24, "E436EB7D-524F-11CE-9F53-0020AF0BA770"},
      {MEDIASUBTYPE_RGB32, "E436EB7E-524F-11CE-9F53-0020AF0BA770"},
      {MEDIASUBTYPE_ARGB32, "773C9AC0-3274-11D0-B724-00AA006C1A01"},
      {MEDIASUBTYPE_MPEG1Payload, "E436EB81-524F-11CE-9F53-0020AF0BA770"},
      {MEDIASUBTYPE_MPEG2_VIDEO, "E06D8026-DB46-11CF-B4D1-00805F6CBBEA"},
      {MEDIASUBTYPE_PCM, "00000001-0000-0010-8000-00AA00389B71"},
      {MEDIASUBTYPE_IEEE_FLOAT, "00000003-0000-0010-8000-00AA00389B71"},
      {MEDIASUBTYPE_Line21_BytePair, "6E8D4A22-310C-11D0-B79A-00AA003767A7"},
      {MEDIASUBTYPE_VOBSUB, "F7239E31-9599-4E43-8DD5-FBAF75CF37F1"},
      {FORMAT_VorbisFormat2, "B36E107F-A938-4387-93C7-55E966757473"},
  };
  // Comparing as text makes a mismatch print both GUIDs in readable form.
  for (const Case& c : cases) EXPECT_EQ(Text(c.guid), c.text);
}
