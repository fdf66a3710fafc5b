// Media types of audio tracks: mostly a WAVEFORMATEX with the codec private data behind it; an
// AAC configuration synthesised from the profile in the identifier; the Vorbis header packets
// rebuilt into one record; RealAudio codes mapped to format tags.
#pragma once

#include "mkv/ebml/mkvtrack.h"
#include "mkv/mediatypes/mediatype.h"

// Capacity of every audio output's sample buffers, and the sample size of its type.
constexpr ULONG kAudioBufferSize = 256000;

// `type` is expected fresh (InitMediaType). S_OK: the type and bufferSize are filled. S_FALSE:
// the codec is not supported or its private data cannot be used (the track is skipped).
// E_OUTOFMEMORY: the format block could not be allocated.
HRESULT BuildAudioMediaType(const CMkvTrackEntry& track, CMediaType& type, ULONG& bufferSize);
