// The segment record: everything the file's header elements hold.
#pragma once

#include <cstdint>

#include "mkv/ebml/mkvattachments.h"
#include "mkv/ebml/mkvchapters.h"
#include "mkv/ebml/mkvcues.h"
#include "mkv/ebml/mkvinfo.h"
#include "mkv/ebml/mkvlist.h"
#include "mkv/ebml/mkvrecordbudget.h"
#include "mkv/ebml/mkvtrack.h"

struct CMkvSegment {
  uint64_t dataPos = 0;  // file offset of the Segment's payload; every SeekPosition counts from it
  uint64_t size = 0;     // the Segment's payload size
  CMkvInfo info;
  CMkvList<CMkvSeekHead> seekHeads;
  CMkvList<CMkvTracks> tracks;
  CMkvList<CMkvCues> cues;  // the demux core appends its own when the file has none
  CMkvList<CMkvAttachments> attachments;
  CMkvList<CMkvChapters> chapters;
  // What the records above may still take; the root sets it from the data's length.
  CMkvRecordBudget recordBudget;
};
