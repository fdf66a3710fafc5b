// The audio codec builders behind BuildAudioMediaType, and the wave format fields they share.
#pragma once

#include "mkv/ebml/mkvtrack.h"
#include "mkv/mediatypes/builder_support.h"
#include "mkv/mediatypes/mediatype.h"

namespace mediatypes {

// nChannels, nSamplesPerSec, wBitsPerSample, nBlockAlign and nAvgBytesPerSec from the track's
// audio settings. With `fixZeroBlockAlign`, a block alignment of 0 becomes 1 before the byte
// rate is computed.
void FillCommonWaveFields(WAVEFORMATEX& wave, const CMkvTrackEntry& track, bool fixZeroBlockAlign);

HRESULT BuildAacProfileType(const CMkvTrackEntry& track, CMediaType& type);
HRESULT BuildVorbisType(const CMkvTrackEntry& track, CMediaType& type, const GUID& subtype, const GUID& format);

}  // namespace mediatypes
