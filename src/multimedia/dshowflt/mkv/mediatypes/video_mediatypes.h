// Media types of video tracks: the codec identifier and codec private data of a track record
// become a media type (major type, subtype, sample flags, format block) and the capacity of the
// output's sample buffers.
#pragma once

#include "mkv/ebml/mkvtrack.h"
#include "mkv/mediatypes/mediatype.h"

// `type` is expected fresh (InitMediaType). S_OK: the type and bufferSize are filled. S_FALSE:
// the codec is not supported or its private data cannot be used (the track is skipped).
// E_OUTOFMEMORY: the format block could not be allocated.
HRESULT BuildVideoMediaType(const CMkvTrackEntry& track, CMediaType& type, ULONG& bufferSize);
