// The table from codec ID to builder: every codec the source shows Media Foundation.
#include "mkv/mftypes/mftypes.h"

#include "mkv/mftypes/builders.h"

namespace mftypes {
namespace {

struct Codec {
  const char* id;
  bool prefix;  // the codec ID starts with `id`
  Builder build;
};

// No ID matches two entries, so their order does not matter. The slash keeps the AAC pair apart:
// "A_AAC" alone goes to BuildAac, while "A_AAC/MPEG4/LC" fails that exact match and reaches
// BuildAacProfile by prefix. A new prefix entry that also covers an exact one has to stand after
// it, since Find takes the first match.
constexpr Codec kCodecs[] = {
    // Video
    {"V_MPEG4/ISO/AVC", false, BuildH264},
    {"V_MPEGH/ISO/HEVC", false, BuildHevc},
    {"V_AV1", false, BuildAv1},
    {"V_VP8", false, BuildVp8},
    {"V_VP9", false, BuildVp9},
    {"V_MPEG1", false, BuildMpegVideo},
    {"V_MPEG2", false, BuildMpegVideo},
    {"V_MPEG4/ISO/SP", false, BuildMpeg4Visual},
    {"V_MPEG4/ISO/ASP", false, BuildMpeg4Visual},
    {"V_MPEG4/ISO/AP", false, BuildMpeg4Visual},
    {"V_THEORA", false, BuildTheora},
    {"V_MJPEG", false, BuildMjpeg},
    {"V_MS/VFW/FOURCC", false, BuildVfw},
    {"V_REAL/RV", true, BuildRealVideo},
    {"V_SNOW", false, BuildSnow},
    // Audio
    {"A_AAC", false, BuildAac},
    {"A_AAC/", true, BuildAacProfile},
    {"A_AC3", false, BuildAc3},
    {"A_AC3/BSID9", false, BuildAc3},
    {"A_AC3/BSID10", false, BuildAc3},
    {"A_EAC3", false, BuildEac3},
    {"A_TRUEHD", false, BuildTrueHd},
    {"A_DTS", false, BuildDts},
    {"A_MPEG/L3", false, BuildMp3},
    {"A_MPEG/L2", false, BuildMpegAudio},
    {"A_MPEG/L1", false, BuildMpegAudio},
    {"A_PCM/INT/LIT", false, BuildPcmLittle},
    {"A_PCM/INT/BIG", false, BuildPcmBig},
    {"A_PCM/FLOAT/IEEE", false, BuildPcmFloat},
    {"A_FLAC", false, BuildFlac},
    {"A_OPUS", false, BuildOpus},
    {"A_VORBIS", false, BuildVorbis},
    {"A_ALAC", false, BuildAlac},
    {"A_TTA1", false, BuildTta},
    {"A_WAVPACK4", false, BuildWavPack},
    {"A_REAL/", true, BuildRealAudio},
    {"A_MS/ACM", false, BuildAcm},
    // Subtitles
    {"S_TEXT/UTF8", false, BuildTextSubtitle},
    {"S_TEXT/ASCII", false, BuildTextSubtitle},
    {"S_TEXT/SSA", false, BuildSsaSubtitle},
    {"S_TEXT/ASS", false, BuildSsaSubtitle},
    {"S_SSA", false, BuildSsaSubtitle},
    {"S_ASS", false, BuildSsaSubtitle},
    {"S_VOBSUB", false, BuildVobSub},
    {"S_HDMV/PGS", false, BuildPgs},
    {"S_TEXT/WEBVTT", false, BuildWebVtt},
    {"D_WEBVTT/SUBTITLES", false, BuildWebVtt},
    {"D_WEBVTT/CAPTIONS", false, BuildWebVtt},
    {"D_WEBVTT/DESCRIPTIONS", false, BuildWebVtt},
};

const Codec* Find(const CMkvByteArray& id) {
  for (const Codec& codec : kCodecs)
    if (codec.prefix ? id.TextStartsWith(codec.id) : id.TextEquals(codec.id)) return &codec;
  return nullptr;
}

}  // namespace

// Empties `out` before the lookup, so a reused StreamType does not keep the previous track's type
// or parameter sets when the codec is unknown.
HRESULT BuildStreamType(const CMkvTrackEntry& track, StreamType& out) {
  out.type.Reset();
  out.layout = SampleLayout{};
  const Codec* codec = Find(track.CodecID);
  if (!codec) return S_FALSE;  // no Media Foundation type: no stream

  HRESULT hr = MFCreateMediaType(&out.type);
  if (FAILED(hr)) return hr;
  // Builders may throw: BuildHevc, for one, collects its units in vectors before its own try block
  // begins. Catching here turns that into an HRESULT and still runs the cleanup below.
  try {
    hr = codec->build(track, out.type.Get(), out.layout);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  // Compares with S_OK because S_FALSE passes SUCCEEDED. A builder can stop half way, as BuildH264
  // does when it has filled the layout and an attribute then fails, so both halves are dropped
  // together.
  if (hr != S_OK) {
    out.type.Reset();
    out.layout = SampleLayout{};
  }
  return hr;
}

}  // namespace mftypes
