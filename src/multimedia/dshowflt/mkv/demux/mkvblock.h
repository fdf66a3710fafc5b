// Blocks: the SimpleBlock and BlockGroup elements of a cluster, parsed into block records with
// their frames split by the block's lacing.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "mkv/ebml/mkvelement.h"
#include "mkv/ebml/mkvlist.h"
#include "mkv/ebml/mkvpayload.h"
#include "mkv/ebml/mkvvar.h"
#include "platform/win32.h"

namespace mkvblockid {
constexpr uint32_t SimpleBlock = 0xA3, BlockGroup = 0xA0, Block = 0xA1, BlockDuration = 0x9B,
                   CodecState = 0xA4, TimeSlice = 0xE8, LaceNumber = 0xCC, FrameNumber = 0xCD, Delay = 0xCE,
                   SliceDuration = 0xCF, ReferencePriority = 0xFA, ReferenceBlock = 0xFB,
                   ReferenceVirtual = 0xFD, BlockAdditions = 0x75A1, BlockMore = 0xA6, BlockAddID = 0xEE,
                   BlockAdditional = 0xA5;
}  // namespace mkvblockid

// A block keeps at most this many time slices and block additions; further ones are skipped. A
// lace holds at most 256 frames, so no sound block needs more, and a run of tiny elements in one
// group cannot make a record many times the size of the data.
constexpr size_t kMkvMaxBlockExtras = 256;

// SimpleBlock flags bit 7: the block is a key frame.
constexpr BYTE kMkvKeyFrameFlag = 0x80;

// TimeSlice (0xE8).
struct CMkvTimeSlice {
  CMkvUInt LaceNumber;     // 0xCC
  CMkvUInt FrameNumber;    // 0xCD
  CMkvUInt Delay;          // 0xCE
  CMkvUInt SliceDuration;  // 0xCF
};

// BlockMore (0xA6) of BlockAdditions (0x75A1).
struct CMkvBlockMore {
  CMkvInt BlockAddID{1};          // 0xEE
  CMkvByteArray BlockAdditional;  // 0xA5
};

// Where one frame of a block lies in the data.
struct CMkvFrameAt {
  uint64_t position = 0;
  uint64_t size = 0;
};

// One SimpleBlock or BlockGroup. Owns its frames, codec state, time slices and additions.
struct CMkvBlock {
  CMkvLength TrackNumber;
  CMkvInt Timecode;  // relative to the cluster, ticks; written as 16-bit signed, held sign-extended
  CMkvByte Flags;
  // The frame payloads in lace order. Once read, a sound block has at least one frame; a block
  // whose lace does not fit its payload is damaged and has none.
  CMkvList<CMkvByteArray> frames;
  // Instead of `frames`, when the block was read with the frames left in place: where each lies,
  // in lace order, to be read by whoever takes it (straight into a sample's buffer).
  std::vector<CMkvFrameAt> framesAt;
  CMkvUInt BlockDuration;       // 0x9B, ticks
  CMkvUInt ReferencePriority;   // 0xFA
  CMkvInt ReferenceBlock;       // 0xFB; set for a SimpleBlock without the key-frame flag, too
  CMkvInt ReferenceVirtual;     // 0xFD
  CMkvByteArray CodecState;     // 0xA4
  CMkvList<CMkvTimeSlice> timeSlices;
  CMkvList<CMkvBlockMore> blockMores;
  // The Timecode of the cluster the block was read from, kept with the record by the cluster walk
  // so that its time never depends on where the walk has gone since.
  uint64_t clusterTimecode = 0;

  size_t FrameCount() const { return frames.empty() ? framesAt.size() : frames.size(); }
  // A key frame is a block that references no other.
  bool IsKeyFrame() const { return !ReferenceBlock.isSet; }
  // A SimpleBlock says it in its flags; after this it answers IsKeyFrame like a BlockGroup.
  void ApplySimpleBlockKeyFrameRule();
};

using CMkvBlockList = std::list<std::unique_ptr<CMkvBlock>>;

// Reads a SimpleBlock, or the Block inside a BlockGroup: always the header (track number,
// relative timecode, flags); with `readFrames` also the lace and the frames, never reading
// beyond the block's payload or the data. A damaged block keeps no frames. With `framesInPlace`
// the frames are not read: `framesAt` says where they lie (the lace checked as for reading them).
// Always S_OK.
HRESULT ParseBlock(CMkvBlock& rec, CMkvElement* block, bool readFrames, bool framesInPlace = false);

// Reads only the header of a SimpleBlock, or of the Block inside a BlockGroup, as ParseBlock
// does; true when all of it fits the payload (the file position then stands behind the flags,
// where the lace or the one frame begins). False for null.
bool ParseBlockHeader(CMkvBlock& rec, CMkvElement* block);

// Reads a BlockGroup's children into the record (its block additions only with `readFrames`).
// S_OK after the last child; S_FALSE when the group has no child; E_POINTER for null. Parsing a
// group again into the same record gives the same record (lists are not doubled).
HRESULT ParseBlockGroup(CMkvBlock& rec, CMkvElement* group, bool readFrames, bool framesInPlace = false);

// Parses a BlockGroup into a new record appended to `list`. E_OUTOFMEMORY; a failure of
// ParseBlockGroup is returned and nothing is appended.
HRESULT ParseBlockGroupInto(CMkvBlockList& list, CMkvElement* group, bool readFrames);

// A SimpleBlock (with the key-frame rule applied) or a BlockGroup, whichever `element` is, as the
// scans over a cluster's blocks read them: the header and, with `readFrames`, the frames. S_OK, or
// the failure of ParseBlockGroup.
HRESULT ParseAnyBlock(CMkvBlock& rec, CMkvElement* element, bool readFrames = false);
