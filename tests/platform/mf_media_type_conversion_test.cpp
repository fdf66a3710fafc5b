// MFInitMediaTypeFromAMMediaType for the forms the media type builders produce: video info
// (plain and version 2), MPEG-2 video, wave formats (plain and extensible) and subtitles. Built
// natively and for Windows; under Wine a few expectations are relaxed where Wine's conversion
// is known to do less than Windows (each one says so). Wine 8 converts FORMAT_VideoInfo only
// and answers E_NOTIMPL for the other forms: there the test checks that answer, and the native
// run of the same test checks the conversion itself.
#include <cstring>
#include <vector>

#include "support/mf_helpers.h"

namespace {

using namespace mf_test;

// An AM_MEDIA_TYPE over a format block the test owns.
struct AmType {
  AM_MEDIA_TYPE type{};
  std::vector<BYTE> block;

  AmType(REFGUID major, REFGUID subtype, REFGUID format, std::vector<BYTE> bytes) : block(std::move(bytes)) {
    type.majortype = major;
    type.subtype = subtype;
    type.formattype = format;
    type.cbFormat = static_cast<ULONG>(block.size());
    type.pbFormat = block.empty() ? nullptr : block.data();
  }
  template <class T>
  T& As() {
    return *reinterpret_cast<T*>(block.data());
  }
};

template <class T>
std::vector<BYTE> BlockOf(size_t extra = 0) {
  return std::vector<BYTE>(sizeof(T) + extra, 0);
}

GUID FourccSubtype(DWORD fourcc) {
  GUID g = MEDIASUBTYPE_PCM;
  g.Data1 = fourcc;
  return g;
}

ComPtr<IMFMediaType> Convert(AM_MEDIA_TYPE& am, HRESULT expected = S_OK) {
  ComPtr<IMFMediaType> type;
  EXPECT_EQ(MFCreateMediaType(&type), S_OK);
  EXPECT_EQ(MFInitMediaTypeFromAMMediaType(type.Get(), &am), expected);
  return type;
}

// Converts, accepting Wine's E_NOTIMPL for the forms it does not convert: false means "Wine
// refused it", and the caller stops there.
bool ConvertUnlessWineRefuses(AM_MEDIA_TYPE& am, ComPtr<IMFMediaType>& type) {
  EXPECT_EQ(MFCreateMediaType(&type), S_OK);
  HRESULT hr = MFInitMediaTypeFromAMMediaType(type.Get(), &am);
  if (RunningOnWine() && hr == E_NOTIMPL) return false;
  EXPECT_EQ(hr, S_OK);
  return SUCCEEDED(hr);
}

UINT32 U32(IMFMediaType* type, REFGUID key) {
  UINT32 value = 0xDEAD;
  EXPECT_EQ(type->GetUINT32(key, &value), S_OK);
  return value;
}

std::pair<UINT32, UINT32> Pair(IMFMediaType* type, REFGUID key) {
  UINT32 high = 0, low = 0;
  EXPECT_EQ(MFGetAttribute2UINT32asUINT64(type, key, &high, &low), S_OK);
  return {high, low};
}

GUID Guid(IMFMediaType* type, REFGUID key) {
  GUID value = GUID_NULL;
  EXPECT_EQ(type->GetGUID(key, &value), S_OK);
  return value;
}

std::vector<BYTE> Blob(IMFMediaType* type, REFGUID key) {
  UINT32 size = 0;
  if (FAILED(type->GetBlobSize(key, &size))) return {};
  std::vector<BYTE> bytes(size);
  EXPECT_EQ(type->GetBlob(key, bytes.data(), size, &size), S_OK);
  return bytes;
}

TEST(MediaTypeConversion, CompressedVideoInfo2) {
  const std::vector<BYTE> avcC = {1, 0x64, 0, 0x1f, 0xff};
  AmType am(MEDIATYPE_Video, FourccSubtype(MAKEFOURCC('H', '2', '6', '4')), FORMAT_VideoInfo2,
            BlockOf<VIDEOINFOHEADER2>(avcC.size()));
  am.type.bTemporalCompression = TRUE;
  auto& vih = am.As<VIDEOINFOHEADER2>();
  vih.AvgTimePerFrame = 417188;
  vih.dwPictAspectRatioX = 16;
  vih.dwPictAspectRatioY = 9;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = 1920;
  vih.bmiHeader.biHeight = 1080;
  vih.bmiHeader.biCompression = MAKEFOURCC('H', '2', '6', '4');
  std::memcpy(am.block.data() + sizeof(VIDEOINFOHEADER2), avcC.data(), avcC.size());

  ComPtr<IMFMediaType> type;
  if (!ConvertUnlessWineRefuses(am.type, type)) return;
  EXPECT_TRUE(Guid(type.Get(), MF_MT_MAJOR_TYPE) == MFMediaType_Video);
  EXPECT_TRUE(Guid(type.Get(), MF_MT_SUBTYPE) == am.type.subtype);
  EXPECT_EQ(Pair(type.Get(), MF_MT_FRAME_SIZE), std::make_pair(1920u, 1080u));
  EXPECT_EQ(Pair(type.Get(), MF_MT_FRAME_RATE), std::make_pair(24000u, 1001u));
  EXPECT_EQ(Pair(type.Get(), MF_MT_PIXEL_ASPECT_RATIO), std::make_pair(1u, 1u));
  EXPECT_EQ(U32(type.Get(), MF_MT_INTERLACE_MODE), static_cast<UINT32>(MFVideoInterlace_Progressive));
  EXPECT_EQ(Blob(type.Get(), MF_MT_USER_DATA), avcC) << "the bytes after the structure";
  BOOL compressed = FALSE;
  ASSERT_EQ(type->IsCompressedFormat(&compressed), S_OK);
  EXPECT_TRUE(compressed);
  EXPECT_EQ(type->GetItem(MF_MT_COMPRESSED, nullptr), MF_E_ATTRIBUTENOTFOUND);
}

TEST(MediaTypeConversion, PictureAspectGivesThePixelAspect) {
  AmType am(MEDIATYPE_Video, FourccSubtype(MAKEFOURCC('m', 'p', '4', 'v')), FORMAT_VideoInfo2,
            BlockOf<VIDEOINFOHEADER2>());
  auto& vih = am.As<VIDEOINFOHEADER2>();
  vih.dwPictAspectRatioX = 16;
  vih.dwPictAspectRatioY = 9;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = 720;
  vih.bmiHeader.biHeight = 576;
  ComPtr<IMFMediaType> type;
  if (!ConvertUnlessWineRefuses(am.type, type)) return;
  EXPECT_EQ(Pair(type.Get(), MF_MT_PIXEL_ASPECT_RATIO), std::make_pair(64u, 45u));
}

TEST(MediaTypeConversion, UncompressedVideoInfo) {
  AmType am(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, BlockOf<VIDEOINFOHEADER>());
  am.type.bFixedSizeSamples = TRUE;
  am.type.lSampleSize = 320 * 240 * 4;
  auto& vih = am.As<VIDEOINFOHEADER>();
  vih.AvgTimePerFrame = 400000;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = 320;
  vih.bmiHeader.biHeight = 240;  // bottom-up
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = 32;
  vih.bmiHeader.biCompression = BI_RGB;
  ComPtr<IMFMediaType> type = Convert(am.type);
  GUID rgb32 = MEDIASUBTYPE_PCM;
  rgb32.Data1 = 22;  // the video formats are the base GUID with a D3D format number
  EXPECT_TRUE(Guid(type.Get(), MF_MT_SUBTYPE) == rgb32);
  // Wine 8 sets no frame rate from AvgTimePerFrame.
  if (!RunningOnWine()) {
    EXPECT_EQ(Pair(type.Get(), MF_MT_FRAME_RATE), std::make_pair(25u, 1u));
  }
  EXPECT_EQ(U32(type.Get(), MF_MT_SAMPLE_SIZE), 320u * 240 * 4);
  EXPECT_EQ(U32(type.Get(), MF_MT_ALL_SAMPLES_INDEPENDENT), 1u);
  EXPECT_EQ(U32(type.Get(), MF_MT_FIXED_SIZE_SAMPLES), 1u);
  EXPECT_EQ(static_cast<INT32>(U32(type.Get(), MF_MT_DEFAULT_STRIDE)), -1280) << "bottom-up rows";
}

TEST(MediaTypeConversion, Mpeg2VideoKeepsItsSequenceHeader) {
  const std::vector<BYTE> sequence = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33};
  AmType am(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, BlockOf<MPEG2VIDEOINFO>(sequence.size()));
  am.type.bTemporalCompression = TRUE;
  auto& info = am.As<MPEG2VIDEOINFO>();
  info.hdr.AvgTimePerFrame = 333667;
  info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.hdr.bmiHeader.biWidth = 720;
  info.hdr.bmiHeader.biHeight = 480;
  info.cbSequenceHeader = static_cast<DWORD>(sequence.size());
  info.dwProfile = 2;  // main profile
  info.dwLevel = 2;  // main level
  std::memcpy(am.block.data() + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), sequence.data(), sequence.size());
  ComPtr<IMFMediaType> type;
  if (!ConvertUnlessWineRefuses(am.type, type)) return;
  EXPECT_EQ(Blob(type.Get(), MF_MT_MPEG_SEQUENCE_HEADER), sequence);
  EXPECT_EQ(U32(type.Get(), MF_MT_MPEG2_PROFILE), 2u);
  EXPECT_EQ(U32(type.Get(), MF_MT_MPEG2_LEVEL), 2u);
  EXPECT_EQ(Pair(type.Get(), MF_MT_FRAME_RATE), std::make_pair(30000u, 1001u));

  // A sequence header said to be longer than the block is refused, not read.
  am.As<MPEG2VIDEOINFO>().cbSequenceHeader = 4096;
  Convert(am.type, E_INVALIDARG);
}

TEST(MediaTypeConversion, WaveFormats) {
  // PCM: the tag's subtype, every field, independent samples.
  AmType pcm(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, BlockOf<WAVEFORMATEX>());
  WAVEFORMATEX& wfx = pcm.As<WAVEFORMATEX>();
  wfx = {WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
  ComPtr<IMFMediaType> type;
  if (!ConvertUnlessWineRefuses(pcm.type, type)) return;
  EXPECT_TRUE(Guid(type.Get(), MF_MT_SUBTYPE) == MEDIASUBTYPE_PCM);
  EXPECT_EQ(U32(type.Get(), MF_MT_AUDIO_NUM_CHANNELS), 2u);
  EXPECT_EQ(U32(type.Get(), MF_MT_AUDIO_SAMPLES_PER_SECOND), 48000u);
  EXPECT_EQ(U32(type.Get(), MF_MT_AUDIO_AVG_BYTES_PER_SECOND), 192000u);
  EXPECT_EQ(U32(type.Get(), MF_MT_AUDIO_BLOCK_ALIGNMENT), 4u);
  EXPECT_EQ(U32(type.Get(), MF_MT_AUDIO_BITS_PER_SAMPLE), 16u);
  EXPECT_EQ(U32(type.Get(), MF_MT_ALL_SAMPLES_INDEPENDENT), 1u);
  EXPECT_EQ(U32(type.Get(), MF_MT_AUDIO_PREFER_WAVEFORMATEX), 1u);

  // A compressed tag with configuration bytes: the tag's subtype, the bytes as user data.
  const std::vector<BYTE> config = {0x12, 0x10};
  AmType aac(MEDIATYPE_Audio, FourccSubtype(0x00FF), FORMAT_WaveFormatEx, BlockOf<WAVEFORMATEX>(config.size()));
  aac.As<WAVEFORMATEX>() = {0x00FF, 2, 44100, 0, 1, 0, static_cast<WORD>(config.size())};
  std::memcpy(aac.block.data() + sizeof(WAVEFORMATEX), config.data(), config.size());
  type = Convert(aac.type);
  EXPECT_TRUE(Guid(type.Get(), MF_MT_SUBTYPE) == FourccSubtype(0x00FF));
  EXPECT_EQ(Blob(type.Get(), MF_MT_USER_DATA), config);
  EXPECT_EQ(type->GetItem(MF_MT_AUDIO_BITS_PER_SAMPLE, nullptr), MF_E_ATTRIBUTENOTFOUND) << "zero fields are left out";

  // Extensible: the sub-format is the subtype, with the channel mask and the valid bits.
  AmType ext(MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT, FORMAT_WaveFormatEx, BlockOf<WAVEFORMATEXTENSIBLE>());
  auto& wfext = ext.As<WAVEFORMATEXTENSIBLE>();
  wfext.Format = {WAVE_FORMAT_EXTENSIBLE, 6, 48000, 48000 * 24, 24, 32, 22};
  wfext.Samples.wValidBitsPerSample = 32;
  wfext.dwChannelMask = 0x3F;
  wfext.SubFormat = MEDIASUBTYPE_IEEE_FLOAT;  // the same value as KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
  type = Convert(ext.type);
  EXPECT_TRUE(Guid(type.Get(), MF_MT_SUBTYPE) == MEDIASUBTYPE_IEEE_FLOAT);
  EXPECT_EQ(U32(type.Get(), MF_MT_AUDIO_CHANNEL_MASK), 0x3Fu);
  EXPECT_EQ(U32(type.Get(), MF_MT_AUDIO_VALID_BITS_PER_SAMPLE), 32u);
  EXPECT_EQ(U32(type.Get(), MF_MT_AUDIO_NUM_CHANNELS), 6u);

  // cbSize beyond the block is refused.
  pcm.As<WAVEFORMATEX>().cbSize = 10;
  Convert(pcm.type, E_INVALIDARG);
}

TEST(MediaTypeConversion, SubtitlesKeepTheirFormatBlock) {
  const std::vector<BYTE> info = {'e', 'n', 'g', 0, 9, 9};
  AmType am(MEDIATYPE_Subtitle, MEDIASUBTYPE_UTF8, FORMAT_SubtitleInfo, info);
  ComPtr<IMFMediaType> type;
  if (!ConvertUnlessWineRefuses(am.type, type)) return;
  EXPECT_TRUE(Guid(type.Get(), MF_MT_MAJOR_TYPE) == MEDIATYPE_Subtitle);
  EXPECT_TRUE(Guid(type.Get(), MF_MT_SUBTYPE) == MEDIASUBTYPE_UTF8);
  EXPECT_TRUE(Guid(type.Get(), MF_MT_AM_FORMAT_TYPE) == FORMAT_SubtitleInfo);
  EXPECT_EQ(Blob(type.Get(), MF_MT_USER_DATA), info);
}

TEST(MediaTypeConversion, ABlockSizeWithoutABlockIsRefused) {
  // Wine 8 reads through the null block and faults, so only the native run can check this.
  if (RunningOnWine()) return;
  AmType am(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, {});
  am.type.cbFormat = sizeof(VIDEOINFOHEADER);
  Convert(am.type, E_INVALIDARG);
}

#if !defined(_WIN32)
// Our layer's hook, for tests of callers facing a platform that converts less.
TEST(MediaTypeConversion, TheTestHookRefusesChosenTypes) {
  AmType am(MEDIATYPE_Subtitle, MEDIASUBTYPE_UTF8, FORMAT_SubtitleInfo, {1, 2});
  platform::SetMediaTypeConversionFilter([](const AM_MEDIA_TYPE& t) { return t.majortype == MEDIATYPE_Subtitle; });
  ComPtr<IMFMediaType> type;
  ASSERT_EQ(MFCreateMediaType(&type), S_OK);
  type->SetUINT32(MF_MT_AVG_BITRATE, 5);
  EXPECT_EQ(MFInitMediaTypeFromAMMediaType(type.Get(), &am.type), E_NOTIMPL);
  EXPECT_EQ(U32(type.Get(), MF_MT_AVG_BITRATE), 5u) << "a refused type is left as it was";
  platform::SetMediaTypeConversionFilter(nullptr);
  EXPECT_EQ(MFInitMediaTypeFromAMMediaType(type.Get(), &am.type), S_OK);
}
#endif

}  // namespace
