// Segment information and the seek index.
#pragma once

#include "mkv/ebml/mkvlist.h"
#include "mkv/ebml/mkvpayload.h"
#include "mkv/ebml/mkvvar.h"

// Info (0x1549A966).
struct CMkvInfo {
  CMkvByteArray SegmentUID;         // 0x73A4
  CMkvByteArray PrevUID;            // 0x3CB923
  CMkvByteArray NextUID;            // 0x3EB923
  CMkvWideString SegmentFilename;   // 0x7384
  CMkvWideString PrevFilename;      // 0x3C83AB
  CMkvWideString NextFilename;      // 0x3E83BB
  CMkvUInt TimecodeScale{1000000};  // 0x2AD7B1, nanoseconds per timecode tick
  CMkvFloat Duration;               // 0x4489, in ticks
  CMkvInt DateUTC;                  // 0x4461
  CMkvWideString Title;             // 0x7BA9
  CMkvWideString MuxingApp;         // 0x4D80
  CMkvWideString WritingApp;        // 0x5741
};

// Seek (0x4DBB): where a level-1 element of the segment lies.
struct CMkvSeek {
  CMkvID SeekID;          // 0x53AB, the target's ID with its marker bits (0x1C53BB6B)
  CMkvUInt SeekPosition;  // 0x53AC, offset of the target's header from CMkvSegment::dataPos
};

// SeekHead (0x114D9B74).
struct CMkvSeekHead {
  CMkvList<CMkvSeek> seeks;
};
