// What a stream descriptor tells a player about its track beyond the media types: language, name,
// and whether it is one of several alternatives of which only one plays.
#pragma once

#include "mkv/ebml/mkvtrack.h"
#include "platform/win32.h"

namespace mfsource {

// MF_SD_LANGUAGE (when the track states a language, "eng" when it says nothing), MF_SD_STREAM_NAME
// (when it has a name), the track's FlagDefault and FlagForced (MKV_SD_TRACK_DEFAULT and
// MKV_SD_TRACK_FORCED) and, for audio and subtitle outputs (`outputKind`), MF_SD_MUTUALLY_EXCLUSIVE.
HRESULT SetStreamAttributes(IMFStreamDescriptor* descriptor, const CMkvTrackEntry& track, int outputKind);

}  // namespace mfsource
