/*
 * Turns media type GUIDs into readable text by trying the most specific source first. A subtype is
 * compared with a table of whole GUIDs; if it is built on the FOURCC base, its Data1 is then
 * looked up as a wave format tag and after that read as four characters. The codec lookup takes
 * the same path through another column of the tables and ends in the subtype name, which itself
 * ends in the GUID text, so an unknown type still gets a printable result.
 */
#include "type_names.h"

#include <cstdio>
#include <cstring>

namespace mkvtool {
namespace {

// Subtypes {XXXXXXXX-0000-0010-8000-00AA00389B71} carry a FOURCC or a wave format tag in Data1.
bool OnFourccBase(const GUID& g) {
  static const unsigned char kTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  return g.Data2 == 0x0000 && g.Data3 == 0x0010 && std::memcmp(g.Data4, kTail, 8) == 0;
}

// Tells a FOURCC from a numeric tag: all four bytes must be printable ASCII. 0x0001 fails because
// its upper bytes are zero.
bool IsPrintableFourcc(uint32_t code) {
  for (int i = 0; i < 4; ++i) {
    const unsigned c = (code >> (8 * i)) & 0xFF;
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// The first character sits in the lowest byte: 0x34363248 yields 0x48, 0x32, 0x36, 0x34, which is
// "H264".
std::string FourccText(uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) text += static_cast<char>((code >> (8 * i)) & 0xFF);
  return text;
}

// SubtypeName returns `name` and CodecName returns `codec`, so both read the same row.
struct NamedCode {
  uint32_t code;
  const char* name;
  const char* codec;
};

// Wave format tags and FOURCCs of the codecs a Matroska file may carry.
constexpr NamedCode kWaveTags[] = {
    {0x0001, "PCM", "PCM"},
    {0x0003, "Float", "PCM (floating point)"},
    {0x0050, "MPEG", "MPEG audio layer 1/2"},
    {0x0055, "MP3", "MPEG audio layer 3 (MP3)"},
    {0x00FF, "AAC", "AAC"},
    {0x1600, "ADTS", "AAC (ADTS)"},
    {0x1602, "LATM", "AAC (LATM)"},
    {0x1610, "HEAAC", "AAC"},
    {0x2000, "AC3", "AC-3"},
    {0x2001, "DTS", "DTS"},
    {0x674F, "Vorbis", "Vorbis"},
    {0x704F, "Opus", "Opus"},
    {0xF1AC, "FLAC", "FLAC"},
    {0x0161, "WMA", "Windows Media Audio"},
};

// No short name is needed here, since SubtypeName spells the FOURCC from the code itself. Matching
// is case-sensitive, hence separate rows for "AVC1" and "avc1".
struct NamedFourcc {
  const char* fourcc;
  const char* codec;
};

constexpr NamedFourcc kFourccs[] = {
    {"H264", "H.264/AVC"},     {"AVC1", "H.264/AVC"},     {"avc1", "H.264/AVC"},     {"HEVC", "H.265/HEVC"},
    {"H265", "H.265/HEVC"},    {"HVC1", "H.265/HEVC"},    {"hvc1", "H.265/HEVC"},    {"hev1", "H.265/HEVC"},
    {"VP80", "VP8"},           {"VP90", "VP9"},           {"AV01", "AV1"},           {"MP4V", "MPEG-4 Part 2"},
    {"mp4v", "MPEG-4 Part 2"}, {"XVID", "MPEG-4 Part 2"}, {"DIVX", "MPEG-4 Part 2"}, {"DX50", "MPEG-4 Part 2"},
    {"MP42", "MPEG-4 v2"},     {"MP43", "MPEG-4 v3"},     {"WVC1", "VC-1"},          {"WMV3", "Windows Media Video 9"},
    {"MPG1", "MPEG-1 video"},  {"MPG2", "MPEG-2 video"},  {"THEO", "Theora"},        {"theo", "Theora"},
    {"MJPG", "Motion JPEG"},   {"RV40", "RealVideo 4"},   {"RV30", "RealVideo 3"},
};

struct NamedGuid {
  GUID guid;
  const char* name;
  const char* codec;
};

const NamedGuid kGuids[] = {
    {MEDIASUBTYPE_UTF8, "UTF8", "SubRip/UTF-8 text"},
    {MEDIASUBTYPE_SSA, "SSA", "SubStation Alpha"},
    {MEDIASUBTYPE_ASS, "ASS", "Advanced SubStation Alpha"},
    {MEDIASUBTYPE_SSF, "SSF", "SSF subtitles"},
    {MEDIASUBTYPE_USF, "USF", "Universal Subtitle Format"},
    {MEDIASUBTYPE_VOBSUB, "VOBSUB", "VobSub"},
    {MEDIASUBTYPE_Vorbis, "Vorbis", "Vorbis"},
    {MEDIASUBTYPE_Vorbis2, "Vorbis2", "Vorbis"},
    {MEDIASUBTYPE_FlacFrames, "FLAC", "FLAC"},
    {MEDIASUBTYPE_MPEG2_VIDEO, "MPEG2_VIDEO", "MPEG-2 video"},
    {MEDIASUBTYPE_MPEG1Payload, "MPEG1Payload", "MPEG-1 video"},
};

}  // namespace

std::string GuidText(const GUID& g) {
  // The text takes 38 characters with braces and hyphens, plus the terminator.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return text;
}

std::string MajorTypeName(const GUID& major) {
  if (IsEqualGUID(major, MFMediaType_Video)) return "video";
  if (IsEqualGUID(major, MFMediaType_Audio)) return "audio";
  if (IsEqualGUID(major, MEDIATYPE_Subtitle)) return "subtitle";
  if (OnFourccBase(major) && major.Data1 == 0x73747874) return "text";  // 'txts'
  return GuidText(major);
}

std::string SubtypeName(const GUID& subtype) {
  for (const NamedGuid& named : kGuids)
    if (IsEqualGUID(subtype, named.guid)) return named.name;
  if (OnFourccBase(subtype)) {
    const uint32_t code = static_cast<uint32_t>(subtype.Data1);
    for (const NamedCode& tag : kWaveTags)
      if (tag.code == code) return tag.name;
    if (IsPrintableFourcc(code)) return FourccText(code);
    char text[16];
    // Four digits are a minimum, not a limit: 0x92 prints as "0x0092", and a full 32-bit code
    // takes ten characters, which still fits.
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code));
    return text;
  }
  return GuidText(subtype);
}

std::string CodecName(const GUID& subtype) {
  for (const NamedGuid& named : kGuids)
    if (IsEqualGUID(subtype, named.guid)) return named.codec;
  if (OnFourccBase(subtype)) {
    const uint32_t code = static_cast<uint32_t>(subtype.Data1);
    for (const NamedCode& tag : kWaveTags)
      if (tag.code == code) return tag.codec;
    if (IsPrintableFourcc(code)) {
      const std::string fourcc = FourccText(code);
      for (const NamedFourcc& known : kFourccs)
        if (fourcc == known.fourcc) return known.codec;
    }
  }
  // Reached also by a printable FOURCC without a row in kFourccs: "ABCD" comes back as "ABCD".
  return SubtypeName(subtype);
}

}  // namespace mkvtool
