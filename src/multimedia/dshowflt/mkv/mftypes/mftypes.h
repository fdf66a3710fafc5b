// The source's Media Foundation face: the media type each track shows the pipeline, built from the
// track itself (codec ID, codec private data, video and audio settings), and the sample layout that
// type implies. One table (mftypes.cpp) maps every codec ID to its builder; the builders follow
// the input types the platform documents for its decoders.
//
// The demux core keeps its own DirectShow descriptions (mkv/mediatypes) for its outputs; this is
// what MKVSource puts in the stream descriptors.
#pragma once

#include "mkv/ebml/mkvtrack.h"
#include "mkv/mftypes/sample_layout.h"
#include "platform/com_ptr.h"
#include "platform/win32.h"

namespace mftypes {

struct StreamType {
  platform::ComPtr<IMFMediaType> type;
  SampleLayout layout;
};

// S_OK: `out` holds the track's type and layout. S_FALSE: the track has no Media Foundation type
// (an unknown codec, or codec private data too damaged to describe it): it gets no stream.
// A failure code when the type cannot be made (no memory).
HRESULT BuildStreamType(const CMkvTrackEntry& track, StreamType& out);

}  // namespace mftypes
