// The source's own mapping of AM_MEDIA_TYPE forms to Media Foundation types, used where the
// platform refuses a conversion: each form's attributes, and blocks whose sizes do not hold
// together refused without reading past them.
#include "mkv/mfsource/mftypeconversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/mf_helpers.h"

namespace {

using mf_test::ComPtr;

// Builds AM_MEDIA_TYPE values by hand, runs them through the source's own mapping and reads the
// resulting attributes back. Am owns the format block and keeps its type pointing into it, so a
// test fills the block through As, grows it with Append and passes the whole to Map. Map checks
// the mapping's HRESULT and returns the Media Foundation type, which Pair and Blob then take
// apart. The last test enters through CreateMediaTypeFromAMMediaType instead, with the platform's
// conversion refused, to show that this mapping is reached from there.
struct Am {
  AM_MEDIA_TYPE type{};
  std::vector<BYTE> block;
  Am(REFGUID major, REFGUID subtype, REFGUID format, size_t size) : block(size, 0) {
    type.majortype = major;
    type.subtype = subtype;
    type.formattype = format;
    type.bTemporalCompression = TRUE;
    Sync();
  }
  // Has to run after each change of the block's size: pbFormat is a raw pointer into the vector,
  // and growth can move the storage.
  void Sync() {
    type.cbFormat = static_cast<ULONG>(block.size());
    // An empty vector may still return a non-null data(), so a form without a block gets an
    // explicit null next to its zero size.
    type.pbFormat = block.empty() ? nullptr : block.data();
  }
  template <class T>
  T& As() {
    // The reference points into the vector's storage, so it must not be used after Append, and the
    // block must already be large enough for the fields touched.
    return *reinterpret_cast<T*>(block.data());
  }
  void Append(std::initializer_list<BYTE> bytes) {
    block.insert(block.end(), bytes);
    Sync();
  }
};

// Returns the type even when a refusal was expected, so a caller that passes a failure code should
// not rely on its attributes. The checks are EXPECT because ASSERT cannot be used in a function
// that returns a value.
ComPtr<IMFMediaType> Map(const Am& am, HRESULT expected = S_OK) {
  ComPtr<IMFMediaType> type;
  EXPECT_EQ(MFCreateMediaType(&type), S_OK);
  EXPECT_EQ(mfsource::InitMediaTypeFromFormatBlock(type.Get(), am.type), expected);
  return type;
}

// The attribute is one UINT64 with the first value in its high half and the second in its low
// half. If it is missing, the check fails and the pair stays {0, 0}.
std::pair<UINT32, UINT32> Pair(IMFMediaType* type, REFGUID key) {
  UINT32 a = 0, b = 0;
  EXPECT_EQ(MFGetAttribute2UINT32asUINT64(type, key, &a, &b), S_OK);
  return {a, b};
}

// An absent attribute and an empty blob both come back as an empty vector; a test that must tell
// them apart asks GetBlobSize itself.
std::vector<UINT8> Blob(IMFMediaType* type, REFGUID key) {
  UINT32 size = 0;
  if (FAILED(type->GetBlobSize(key, &size))) return {};
  std::vector<UINT8> bytes(size);
  type->GetBlob(key, bytes.data(), size, &size);
  return bytes;
}

// Wave format subtypes share one base GUID and differ in Data1, which holds the format tag: 0x2000
// gives 00002000 followed by the rest of the PCM GUID.
GUID TagSubtype(WORD tag) {
  GUID g = MEDIASUBTYPE_PCM;
  g.Data1 = tag;
  return g;
}

class FormatBlockMappingTest : public mf_test::MfTest {};

TEST_F(FormatBlockMappingTest, VideoInfo2GivesSizeRateAspectInterlacingAndTheCodecData) {
  Am am(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2));
  auto& vih = am.As<VIDEOINFOHEADER2>();  // filled before the block grows
  // In 100-ns units: 400000 is 40 ms a frame, hence the 25/1 expected below.
  vih.AvgTimePerFrame = 400000;
  vih.dwPictAspectRatioX = 16;
  vih.dwPictAspectRatioY = 9;
  vih.dwInterlaceFlags = 0x1 | 0x4;  // interlaced, field 1 first
  vih.dwBitRate = 5000000;
  vih.bmiHeader.biWidth = 720;
  // A negative height marks a top-down picture; the frame size must carry the absolute value, 576.
  vih.bmiHeader.biHeight = -576;
  am.Append({0xAA, 0xBB, 0xCC});
  ComPtr<IMFMediaType> type = Map(am);
  GUID major, subtype, format;
  type->GetGUID(MF_MT_MAJOR_TYPE, &major);
  type->GetGUID(MF_MT_SUBTYPE, &subtype);
  type->GetGUID(MF_MT_AM_FORMAT_TYPE, &format);
  EXPECT_EQ(major, MEDIATYPE_Video);
  EXPECT_EQ(subtype, MEDIASUBTYPE_MPEG2_VIDEO);
  EXPECT_EQ(format, FORMAT_VideoInfo2);
  EXPECT_EQ(Pair(type.Get(), MF_MT_FRAME_SIZE), std::make_pair(720u, 576u));
  EXPECT_EQ(Pair(type.Get(), MF_MT_FRAME_RATE), std::make_pair(25u, 1u));
  // The pixel aspect is (16 * 576) / (9 * 720) = 9216/6480, which reduces by 144 to 64/45.
  EXPECT_EQ(Pair(type.Get(), MF_MT_PIXEL_ASPECT_RATIO), std::make_pair(64u, 45u));  // 16:9 on 720x576
  EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_INTERLACE_MODE, 0),
            static_cast<UINT32>(MFVideoInterlace_FieldInterleavedUpperFirst));
  EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AVG_BITRATE, 0), 5000000u);
  // The default of 1 makes a missing attribute fail here as well; the 0 comes from
  // bTemporalCompression, which Am sets to TRUE.
  EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_ALL_SAMPLES_INDEPENDENT, 1), 0u);
  EXPECT_EQ(Blob(type.Get(), MF_MT_USER_DATA), (std::vector<UINT8>{0xAA, 0xBB, 0xCC}));
}

TEST_F(FormatBlockMappingTest, FrameRates) {
  struct Case {
    REFERENCE_TIME avg;
    UINT32 num, den;
  };
  // 333667 is 333666.67 rounded, so plain reduction could not give 30000/1001: common rates have
  // to be recognised despite the rounding. 123456 is no such rate and becomes 10000000/123456,
  // reduced by 64 to 156250/1929.
  const Case cases[] = {{333667, 30000, 1001}, {417188, 24000, 1001}, {166833, 60000, 1001},
                        {400000, 25, 1},       {416667, 24, 1},       {123456, 156250, 1929}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.avg);
    Am am(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER));
    am.As<VIDEOINFOHEADER>().AvgTimePerFrame = c.avg;
    ComPtr<IMFMediaType> type = Map(am);
    EXPECT_EQ(Pair(type.Get(), MF_MT_FRAME_RATE), std::make_pair(c.num, c.den));
    // VIDEOINFOHEADER has no interlace flags, so the mapping reports progressive.
    EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_INTERLACE_MODE, 0),
              static_cast<UINT32>(MFVideoInterlace_Progressive));
  }
}

TEST_F(FormatBlockMappingTest, Mpeg2VideoGivesTheSequenceHeaderProfileAndLevel) {
  const BYTE header[] = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x15};
  // Measured with offsetof because dwSequenceHeader is a one-element array that the header bytes
  // overlay; the block ends exactly after the eighth byte.
  Am am(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
        offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sizeof(header));
  auto& info = am.As<MPEG2VIDEOINFO>();
  info.hdr.bmiHeader.biWidth = 352;
  info.hdr.bmiHeader.biHeight = 240;
  info.cbSequenceHeader = sizeof(header);
  info.dwProfile = AM_MPEG2Profile_Main;
  info.dwLevel = AM_MPEG2Level_Main;
  std::memcpy(am.block.data() + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), header, sizeof(header));
  ComPtr<IMFMediaType> type = Map(am);
  EXPECT_EQ(Blob(type.Get(), MF_MT_MPEG_SEQUENCE_HEADER), std::vector<UINT8>(header, header + sizeof(header)));
  EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_MPEG2_PROFILE, 0), static_cast<UINT32>(AM_MPEG2Profile_Main));
  EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_MPEG2_LEVEL, 0), static_cast<UINT32>(AM_MPEG2Level_Main));
  EXPECT_EQ(Pair(type.Get(), MF_MT_FRAME_SIZE), std::make_pair(352u, 240u));

  // A sequence header longer than the block is refused.
  info.cbSequenceHeader = sizeof(header) + 1;
  // The block still holds 8 header bytes while the count now says 9. No Sync is needed, since the
  // write through info changes neither size nor storage.
  Map(am, E_INVALIDARG);
}

TEST_F(FormatBlockMappingTest, WaveFormatsGiveTheWaveFieldsAndTheExtraBytes) {
  Am plain(MEDIATYPE_Audio, TagSubtype(0x2000), FORMAT_WaveFormatEx, sizeof(WAVEFORMATEX));
  // The last field, cbSize, already announces the 2 bytes appended next; the mapping needs both to
  // agree.
  plain.As<WAVEFORMATEX>() = {0x2000, 6, 48000, 56000, 4, 0, 2};
  plain.Append({0x12, 0x34});
  plain.type.bTemporalCompression = FALSE;
  ComPtr<IMFMediaType> type = Map(plain);
  GUID subtype;
  type->GetGUID(MF_MT_SUBTYPE, &subtype);
  EXPECT_EQ(subtype, TagSubtype(0x2000));
  EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AUDIO_NUM_CHANNELS, 0), 6u);
  EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AUDIO_SAMPLES_PER_SECOND, 0), 48000u);
  EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 0), 56000u);
  EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AUDIO_BLOCK_ALIGNMENT, 0), 4u);
  // Read directly, because a helper with a default of 0 could not tell an absent attribute from a
  // stored zero.
  UINT32 bits = 0;
  EXPECT_EQ(type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits), MF_E_ATTRIBUTENOTFOUND);  // 0: not set
  EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AUDIO_PREFER_WAVEFORMATEX, 0), 1u);
  EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_ALL_SAMPLES_INDEPENDENT, 0), 1u);
  EXPECT_EQ(Blob(type.Get(), MF_MT_USER_DATA), (std::vector<UINT8>{0x12, 0x34}));

  // cbSize promising more than the block holds.
  plain.As<WAVEFORMATEX>().cbSize = 3;  // (the block moved when it grew)
  Map(plain, E_INVALIDARG);

  Am ext(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, sizeof(WAVEFORMATEXTENSIBLE));
  auto& x = ext.As<WAVEFORMATEXTENSIBLE>();
  // The final 22 is cbSize: the 40 bytes of WAVEFORMATEXTENSIBLE less the 18 of WAVEFORMATEX.
  x.Format = {WAVE_FORMAT_EXTENSIBLE, 2, 44100, 176400, 4, 32, 22};
  x.Samples.wValidBitsPerSample = 24;
  x.dwChannelMask = 3;
  x.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  type = Map(ext);
  type->GetGUID(MF_MT_SUBTYPE, &subtype);
  EXPECT_EQ(subtype, KSDATAFORMAT_SUBTYPE_PCM);
  EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AUDIO_CHANNEL_MASK, 0), 3u);
  // The 24 valid bits and the 32-bit container differ on purpose, so a mix-up of the two
  // attributes would show.
  EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, 0), 24u);
  EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AUDIO_BITS_PER_SAMPLE, 0), 32u);
}

TEST_F(FormatBlockMappingTest, OtherFormsKeepTheirFormatTypeAndWholeBlock) {
  Am vorbis(MEDIATYPE_Audio, MEDIASUBTYPE_Vorbis2, FORMAT_VorbisFormat2, 0);
  vorbis.Append({2, 0, 0, 0, 0x44, 0xAC, 0, 0, 16, 0, 0, 0});
  ComPtr<IMFMediaType> type = Map(vorbis);
  GUID format;
  type->GetGUID(MF_MT_AM_FORMAT_TYPE, &format);
  EXPECT_EQ(format, FORMAT_VorbisFormat2);
  // No header is split off for this form, so the user data is the block from its first byte.
  EXPECT_EQ(Blob(type.Get(), MF_MT_USER_DATA), vorbis.block);

  Am text(MEDIATYPE_Text, GUID_NULL, FORMAT_None, 0);
  type = Map(text);
  type->GetGUID(MF_MT_AM_FORMAT_TYPE, &format);
  EXPECT_EQ(format, FORMAT_None);
  UINT32 size = 0;
  EXPECT_EQ(type->GetBlobSize(MF_MT_USER_DATA, &size), MF_E_ATTRIBUTENOTFOUND);

  // A video block too short for its header is carried whole rather than read past its end.
  Am shortVideo(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2) - 1);
  type = Map(shortVideo);
  UINT64 frameSize = 0;
  EXPECT_EQ(type->GetUINT64(MF_MT_FRAME_SIZE, &frameSize), MF_E_ATTRIBUTENOTFOUND);
  EXPECT_EQ(Blob(type.Get(), MF_MT_USER_DATA).size(), sizeof(VIDEOINFOHEADER2) - 1);

  // A size without a block.
  Am broken(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, 0);
  // Set after the constructor's Sync, so pbFormat stays null while the size claims a full
  // WAVEFORMATEX.
  broken.type.cbFormat = 18;
  Map(broken, E_INVALIDARG);
}

TEST_F(FormatBlockMappingTest, UsedWhereThePlatformRefuses) {
  Am plain(MEDIATYPE_Audio, TagSubtype(0x2000), FORMAT_WaveFormatEx, sizeof(WAVEFORMATEX));
  plain.As<WAVEFORMATEX>() = {0x2000, 2, 48000, 24000, 4, 0, 0};
  // Returning true refuses the conversion, whatever the type, so a successful result has to come
  // from the source's mapping.
  platform::SetMediaTypeConversionFilter([](const AM_MEDIA_TYPE&) { return true; });
  ComPtr<IMFMediaType> type;
  EXPECT_EQ(mfsource::CreateMediaTypeFromAMMediaType(plain.type, &type), S_OK);
  // Removed before the ASSERT below, which leaves the test on failure and would keep the filter
  // installed for later tests.
  platform::SetMediaTypeConversionFilter(nullptr);
  ASSERT_TRUE(type);
  EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AUDIO_NUM_CHANNELS, 0), 2u);
}

}  // namespace
