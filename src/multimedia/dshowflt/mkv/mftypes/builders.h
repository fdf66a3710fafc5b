// The codec builders behind BuildStreamType and what they share. Each fills a fresh media type
// (and the sample layout) from the track: S_OK, S_FALSE when the track cannot be described, or a
// failure of the attribute store.
#pragma once

#include <cstdint>
#include <span>

#include "mkv/ebml/mkvtrack.h"
#include "mkv/mftypes/sample_layout.h"
#include "platform/win32.h"

namespace mftypes {

using Bytes = std::span<const BYTE>;
using Builder = HRESULT (*)(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);

// Big-endian values at `offset`; the caller has checked that they lie inside `data`.
inline uint32_t ReadBE16(Bytes data, size_t offset) { return uint32_t{data[offset]} << 8 | data[offset + 1]; }
inline uint32_t ReadBE32(Bytes data, size_t offset) {
  return ReadBE16(data, offset) << 16 | ReadBE16(data, offset + 2);
}

// A blob attribute; nothing for no bytes.
HRESULT SetBlobIfAny(IMFMediaType* type, REFGUID key, Bytes bytes);

// Video: major type, subtype, MF_MT_COMPRESSED and the sample flags of compressed video (frames
// depend on each other, variable sizes), then frame size, frame rate, pixel aspect and interlace
// mode from the track.
HRESULT SetCompressedVideo(const CMkvTrackEntry& track, IMFMediaType* type, const GUID& subtype);
// Frame size, exact frame rate, pixel aspect and interlace mode.
HRESULT SetVideoFields(const CMkvTrackEntry& track, IMFMediaType* type);
// The frame rate a DefaultDuration in nanoseconds stands for: the usual rates exactly (24000/1001,
// 30000/1001, 60000/1001 ...), others 10^9 / duration reduced. False for no duration.
bool FrameRateOf(uint64_t durationNs, UINT32& numerator, UINT32& denominator);

// Audio: major type, subtype, compressed samples that stand alone and vary in size; the channel
// count and sample rate given (0 leaves them out).
HRESULT SetCompressedAudio(IMFMediaType* type, const GUID& subtype, UINT32 channels, UINT32 samplesPerSecond);
// The track's sample rate as a whole number (0 for none or nonsense).
UINT32 TrackSampleRate(const CMkvTrackEntry& track);
// The WAVEFORMATEXTENSIBLE speaker mask of the usual layout for `channels` (0 when there is none).
UINT32 DefaultChannelMask(UINT32 channels);

HRESULT BuildH264(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildHevc(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildVp8(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildVp9(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildSnow(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildAv1(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildMjpeg(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildMpeg4Visual(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildMpegVideo(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildTheora(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildRealVideo(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildVfw(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildAac(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildAc3(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildEac3(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildTrueHd(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildDts(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildMp3(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildMpegAudio(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildPcmLittle(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildPcmBig(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildPcmFloat(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildFlac(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildOpus(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildVorbis(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildAlac(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildTta(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildWavPack(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildRealAudio(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildAcm(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildTextSubtitle(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildSsaSubtitle(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildVobSub(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildPgs(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildWebVtt(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);
HRESULT BuildAacProfile(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout);

}  // namespace mftypes
