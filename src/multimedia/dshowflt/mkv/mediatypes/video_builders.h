// The video codec builders behind BuildVideoMediaType, and the settings they share.
#pragma once

#include "mkv/ebml/mkvtrack.h"
#include "mkv/mediatypes/builder_support.h"
#include "mkv/mediatypes/format_layout.h"
#include "mkv/mediatypes/mediatype.h"

namespace mediatypes {

// MEDIATYPE_Video, variable-size samples that depend on each other.
void SetCompressedVideo(CMediaType& type);
// AvgTimePerFrame from FrameRate, else DefaultDuration; 0 when neither gives one.
REFERENCE_TIME FrameTime(const CMkvTrackEntry& track);
// The display size when both of its values are set, else the pixel size; not reduced.
void PictureAspect(const CMkvTrackEntry& track, DWORD& x, DWORD& y);
// base + extra as a block size; false when it does not fit 32 bits.
bool BlockSize(size_t base, size_t extra, ULONG& size);

HRESULT BuildAvcType(const CMkvTrackEntry& track, CMediaType& type, ULONG& bufferSize);
HRESULT BuildMpegVideoType(const CMkvTrackEntry& track, CMediaType& type, ULONG& bufferSize);
HRESULT BuildTheoraType(const CMkvTrackEntry& track, CMediaType& type, ULONG& bufferSize);

}  // namespace mediatypes
