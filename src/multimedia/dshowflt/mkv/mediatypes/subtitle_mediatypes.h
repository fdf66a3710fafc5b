// Media types of subtitle tracks. Every subtitle track gets one: an unknown codec identifier
// gives MEDIATYPE_Subtitle with a null subtype.
#pragma once

#include <cstdint>

#include "mkv/ebml/mkvtrack.h"
#include "mkv/mediatypes/mediatype.h"

// Capacity of every subtitle output's sample buffers.
constexpr ULONG kSubtitleBufferSize = 256000;

// The subtitle information block (FORMAT_SubtitleInfo); the codec private data follows it.
struct SUBTITLEINFO {
  DWORD dwOffset;         // offset of the codec data from the start of the block
  CHAR IsoLang[4];        // the first three characters of the language, zero-padded
  WCHAR TrackName[256];   // the first 255 units of the track name, zero-padded
};
static_assert(sizeof(SUBTITLEINFO) == 520, "the block's fixed fields are 520 bytes");

// `type` is expected fresh (InitMediaType). S_OK: the type and bufferSize are filled.
// E_OUTOFMEMORY: the format block could not be allocated.
HRESULT BuildSubtitleMediaType(const CMkvTrackEntry& track, CMediaType& type, ULONG& bufferSize);
