// The end of a presentation whose file has no Duration (live recordings, files written to a
// pipe): the end of its last frame, found from the end of the data.
#pragma once

#include "mkv/ebml/mkvfile.h"
#include "platform/win32.h"

// The end of the last frame of the data, relative to the file's start time (100 ns), from the
// last cluster: found by a bounded scan back from the end of the data, else by the walk from the
// last cue point. Each block ends after its BlockDuration, else its track's DefaultDuration per
// frame, else the frame duration its track had before in that cluster; a cluster without blocks
// reaches its own time. `end` is 0 when no cluster is found. S_OK, E_OUTOFMEMORY, or the failure
// of a read (an end found past unreadable data could be any earlier cluster's).
HRESULT FindPresentationEnd(CMkvFileRoot* root, LONGLONG& end);
