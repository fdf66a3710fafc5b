/*
 * Turns media type GUIDs into short names, codec descriptions or plain GUID text. A subtype is
 * first looked up in a table of whole GUIDs; failing that, if it is on the FOURCC base, its Data1
 * is tried as a wave format tag and then as four characters. Whatever no table knows falls back to
 * the characters, a hex number or the GUID itself, so a caller gets a printable answer for unknown
 * types too. The tables are constant and searched from the top, so the first match wins.
 */
#include "type_names.h"

#include <cstdio>
#include <cstring>

namespace mkvtool {
namespace {

// Subtypes {XXXXXXXX-0000-0010-8000-00AA00389B71} carry a FOURCC or a wave format tag in Data1.
bool OnFourccBase(const GUID& g) {
  // Data4 is an array of bytes, so it compares in the order the GUID is written. Data1 is left out
  // of the test because it holds the code that the callers read next.
  static const unsigned char kTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  return g.Data2 == 0x0000 && g.Data3 == 0x0010 && std::memcmp(g.Data4, kTail, 8) == 0;
}

// True when all four bytes are printable ASCII, space included, since short codes may be padded
// with it. A 16-bit wave tag fails here because its two upper bytes are zero.
bool IsPrintableFourcc(uint32_t code) {
  for (int i = 0; i < 4; ++i) {
    const unsigned c = (code >> (8 * i)) & 0xFF;
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Reads the lowest byte first, the order in which a FOURCC is stored: 0x34363248 gives "H264". It
// does not check the bytes, so callers test them with IsPrintableFourcc beforehand.
std::string FourccText(uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) text += static_cast<char>((code >> (8 * i)) & 0xFF);
  return text;
}

// One row serves two lookups: SubtypeName returns `name` and CodecName returns `codec`. For tag
// 0x2001 these are "DTS2" and "DTS".
struct NamedCode {
  uint32_t code;
  const char* name;
  const char* codec;
};

// Wave format tags of the codecs a Matroska file may carry, with their Media Foundation names
// (MFAudioFormat_X, or the header's MEDIASUBTYPE_X where Media Foundation has no symbol).
constexpr NamedCode kWaveTags[] = {
    {0x0001, "PCM", "PCM"},
    {0x0003, "Float", "PCM (floating point)"},
    {0x0008, "DTS", "DTS (S/PDIF)"},
    {0x0050, "MPEG", "MPEG audio layer 1/2"},
    {0x0055, "MP3", "MPEG audio layer 3 (MP3)"},
    {0x0092, "Dolby_AC3_SPDIF", "AC-3 (S/PDIF)"},
    {0x00FF, "RAW_AAC1", "AAC"},
    {0x1600, "ADTS", "AAC (ADTS)"},
    {0x1602, "LATM", "AAC (LATM)"},
    {0x1610, "AAC", "AAC"},
    {0x2000, "DVM", "AC-3"},
    {0x2001, "DTS2", "DTS"},
    {0x6C61, "ALAC", "ALAC"},
    {0x77A1, "TTA", "TTA"},
    {0x5756, "WavPack", "WavPack"},
    {0x674F, "Vorbis", "Vorbis"},
    {0x704F, "Opus", "Opus"},
    {0xF1AC, "FLAC", "FLAC"},
    {0x0161, "WMAudioV8", "Windows Media Audio"},
};

// Has no separate name, because SubtypeName returns the four characters themselves. Matching is
// case-sensitive, which is why the table lists both "AVC1" and "avc1".
struct NamedFourcc {
  const char* fourcc;
  const char* codec;
};

// FOURCC subtypes (MFVideoFormat_X is the FOURCC itself).
constexpr NamedFourcc kFourccs[] = {
    {"H264", "H.264/AVC"},     {"AVC1", "H.264/AVC"},     {"avc1", "H.264/AVC"},     {"HEVC", "H.265/HEVC"},
    {"H265", "H.265/HEVC"},    {"HVC1", "H.265/HEVC"},    {"hvc1", "H.265/HEVC"},    {"hev1", "H.265/HEVC"},
    {"HEVS", "H.265/HEVC"},    {"VP80", "VP8"},           {"VP90", "VP9"},           {"AV01", "AV1"},
    {"MP4V", "MPEG-4 Visual"}, {"mp4v", "MPEG-4 Visual"}, {"M4S2", "MPEG-4 Visual"}, {"MP4S", "MPEG-4 Visual"},
    {"XVID", "MPEG-4 Visual"}, {"DIVX", "MPEG-4 Visual"}, {"DX50", "MPEG-4 Visual"}, {"MP42", "MPEG-4 v2"},
    {"MP43", "MPEG-4 v3"},     {"WVC1", "VC-1"},          {"WMV3", "Windows Media Video 9"},
    {"MPG1", "MPEG-1 video"},  {"MPG2", "MPEG-2 video"},  {"THEO", "Theora"},        {"theo", "Theora"},
    {"MJPG", "Motion JPEG"},   {"SNOW", "Snow"},          {"RV40", "RealVideo 4"},   {"RV30", "RealVideo 3"},   {"NV12", "NV12 (decoded)"},
    {"YV12", "YV12 (decoded)"}, {"I420", "I420 (decoded)"}, {"IYUV", "IYUV (decoded)"}, {"YUY2", "YUY2 (decoded)"},
};

// Matched on the whole GUID, so a row can name types that carry no code in Data1. The GUID_NULL
// row gives an unset subtype readable words instead of a row of zeros.
struct NamedGuid {
  GUID guid;
  const char* name;
  const char* codec;
};

// Subtypes that are not on the FOURCC base: Media Foundation's own GUIDs (written out here, as
// not every SDK declares them) and the DirectShow ones the demux core uses.
const NamedGuid kGuids[] = {
    {{0x3F40F4F0, 0x5622, 0x4FF8, {0xB6, 0xD8, 0xA1, 0x7A, 0x58, 0x4B, 0xEE, 0x5E}}, "H264_ES", "H.264/AVC"},
    {{0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}}, "MPEG2", "MPEG-2 video"},
    {{0xE06D802C, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}}, "Dolby_AC3", "AC-3"},
    {{0xA7FB87AF, 0x2D02, 0x42FB, {0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD}}, "Dolby_DDPlus", "E-AC-3"},
    {{0xEB27CEC4, 0x163E, 0x4CA3, {0x8B, 0x74, 0x8E, 0x25, 0xF9, 0x1B, 0x51, 0x7E}}, "Dolby_TrueHD", "TrueHD"},
    {{0xE06D8033, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}}, "DTS_RAW", "DTS"},
    {{0xA2E58EB7, 0x0FA9, 0x48BB, {0xA4, 0x0C, 0xFA, 0x0E, 0x15, 0x6D, 0x06, 0x45}}, "DTS_HD", "DTS-HD"},
    {{0x8D2FD10B, 0x5841, 0x4A6B, {0x89, 0x05, 0x58, 0x8F, 0xEC, 0x1A, 0xDE, 0xD9}}, "Vorbis", "Vorbis"},
    {{0x5E467F2E, 0x77CA, 0x4CA5, {0x83, 0x91, 0xD1, 0x42, 0xED, 0x4B, 0x76, 0xC8}}, "MFSubtitleFormat_SRT",
     "SubRip/UTF-8 text"},
    {{0x57176A1B, 0x1A9E, 0x4EEA, {0xAB, 0xEF, 0xC6, 0x17, 0x60, 0x19, 0x8A, 0xC4}}, "MFSubtitleFormat_SSA",
     "SubStation Alpha"},
    {{0xC886D215, 0xF485, 0x40BB, {0x8D, 0xB6, 0xFA, 0xDB, 0xC6, 0x19, 0xA4, 0x5D}}, "MFSubtitleFormat_WebVTT",
     "WebVTT"},
    {{0x71F40E4A, 0x1278, 0x4442, {0xB3, 0x0D, 0x39, 0xDD, 0x1D, 0x77, 0x22, 0xBC}}, "MFSubtitleFormat_PGS",
     "PGS (Blu-ray bitmaps)"},
    {{0x6B8E40F4, 0x8D2C, 0x4CED, {0xAD, 0x91, 0x59, 0x60, 0xE4, 0x5B, 0x44, 0x33}}, "MFSubtitleFormat_VobSub",
     "VobSub"},
    {{0x73E73992, 0x9A10, 0x4356, {0x95, 0x57, 0x71, 0x94, 0xE9, 0x1E, 0x3E, 0x54}}, "MFSubtitleFormat_TTML", "TTML"},
    {{0x2006F94F, 0x29CA, 0x4195, {0xB8, 0xDB, 0x00, 0xDE, 0xD8, 0xFF, 0x0C, 0x97}}, "MFSubtitleFormat_XML",
     "XML text"},
    {{0x1BB3D849, 0x6614, 0x4D80, {0x88, 0x82, 0xED, 0x24, 0xAA, 0x82, 0xDA, 0x92}}, "MFSubtitleFormat_CustomUserData",
     "custom subtitle data"},
    {MEDIASUBTYPE_UTF8, "UTF8", "SubRip/UTF-8 text"},
    {MEDIASUBTYPE_SSA, "SSA", "SubStation Alpha"},
    {MEDIASUBTYPE_ASS, "ASS", "Advanced SubStation Alpha"},
    {MEDIASUBTYPE_SSF, "SSF", "SSF subtitles"},
    {MEDIASUBTYPE_USF, "USF", "Universal Subtitle Format"},
    {MEDIASUBTYPE_VOBSUB, "VOBSUB", "VobSub"},
    {MEDIASUBTYPE_Vorbis, "Vorbis (DirectShow)", "Vorbis"},
    {MEDIASUBTYPE_Vorbis2, "Vorbis2", "Vorbis"},
    {MEDIASUBTYPE_FlacFrames, "FLAC (DirectShow)", "FLAC"},
    {MEDIASUBTYPE_MPEG1Payload, "MPEG1Payload", "MPEG-1 video"},
    {GUID_NULL, "GUID_NULL", "no subtype"},
};

// Major types: Media Foundation's and the DirectShow ones the demux core uses.
const NamedGuid kMajorTypes[] = {
    {{0xA6D13581, 0xED50, 0x4E65, {0xAE, 0x08, 0x26, 0x06, 0x55, 0x76, 0xAA, 0xCC}}, "subtitle", "MFMediaType_Subtitle"},
    {MEDIATYPE_Subtitle, "subtitle", "MEDIATYPE_Subtitle"},
};

}  // namespace

// Writes the registry form with braces and uppercase digits. That is 38 characters, which with the
// terminator fits the buffer of 40. The first two bytes of Data4 form a group of their own, before
// the last dash.
std::string GuidText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return text;
}

// Maps the major type to one lowercase word, or to its GUID text when it is unknown. Both reports
// print the result, so changing a word here changes their output.
std::string MajorTypeName(const GUID& major) {
  if (IsEqualGUID(major, MFMediaType_Video)) return "video";
  if (IsEqualGUID(major, MFMediaType_Audio)) return "audio";
  // Both subtitle GUIDs give the same word, so the result does not tell which of the two the
  // stream used.
  for (const NamedGuid& named : kMajorTypes)
    if (IsEqualGUID(major, named.guid)) return named.name;
  // The constant holds the letters with the lowest byte first: 0x74, 0x78, 0x74, 0x73.
  if (OnFourccBase(major) && major.Data1 == 0x73747874) return "text";  // 'txts'
  return GuidText(major);
}

// Gives the short format name, not the codec description: a subtype with the FOURCC H264 yields
// "H264" here and "H.264/AVC" from CodecName.
std::string SubtypeName(const GUID& subtype) {
  // This table comes first, so a GUID listed in it keeps its listed name even if it also lies on
  // the FOURCC base.
  for (const NamedGuid& named : kGuids)
    if (IsEqualGUID(subtype, named.guid)) return named.name;
  if (OnFourccBase(subtype)) {
    // The listed tags all fit in 16 bits and so can never pass the printable test below; the two
    // steps cannot compete for one code.
    const uint32_t code = static_cast<uint32_t>(subtype.Data1);
    for (const NamedCode& tag : kWaveTags)
      if (tag.code == code) return tag.name;
    if (IsPrintableFourcc(code)) return FourccText(code);
    char text[16];
    // Pads to at least four digits, so an unlisted tag 0x0162 prints as "0x0162". A full 32-bit
    // value takes ten characters and still fits.
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code));
    return text;
  }
  return GuidText(subtype);
}

// Follows the same order of lookups as SubtypeName but returns the codec text. Different subtypes
// can share one answer: tags 0x00FF and 0x1610 both give "AAC". A new format therefore needs its
// row in the table that fits its kind of subtype.
std::string CodecName(const GUID& subtype) {
  for (const NamedGuid& named : kGuids)
    if (IsEqualGUID(subtype, named.guid)) return named.codec;
  if (OnFourccBase(subtype)) {
    const uint32_t code = static_cast<uint32_t>(subtype.Data1);
    for (const NamedCode& tag : kWaveTags)
      if (tag.code == code) return tag.codec;
    if (IsPrintableFourcc(code)) {
      const std::string fourcc = FourccText(code);
      // A printable code without a row here is no failure: the loop ends and the last line of the
      // function returns its four characters.
      for (const NamedFourcc& known : kFourccs)
        if (fourcc == known.fourcc) return known.codec;
    }
  }
  // Repeats the searches that have just failed, and so ends in that function's fallbacks: the four
  // characters, the hex tag or the GUID text.
  return SubtypeName(subtype);
}

}  // namespace mkvtool
