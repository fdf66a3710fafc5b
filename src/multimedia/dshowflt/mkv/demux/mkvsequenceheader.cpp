/*
 * Describes an MPEG-1 or MPEG-2 track without codec private data by copying the sequence header
 * from its first frame. A CMkvReadingState of its own serves purely as a cursor: its queue stays
 * unused, and the loop here steps through clusters and block elements until it meets a block of
 * the track. That block decides the outcome, as no later one is tried. CodecPrivate is replaced
 * only after the content encodings were undone and the header was cut out.
 */
#include "mkv/demux/mkvsequenceheader.h"

#include <utility>

#include "mkv/demux/mkvblock.h"
#include "mkv/demux/mkvcluster.h"
#include "mkv/demux/mkvreadingstate.h"

namespace {

constexpr BYTE kSequenceHeaderCode = 0xB3;
constexpr BYTE kExtensionCode = 0xB5;

// Demands four bytes from `at`, so a caller may read the code byte at `at + 3` unchecked.
bool StartCodeAt(std::span<const BYTE> data, size_t at) {
  return at + 3 < data.size() && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1;
}

// The first frame of the track's first block within the walk's bounds, content encodings
// undone. S_FALSE when there is none.
HRESULT ReadFirstFrame(CMkvFileRoot* root, const CMkvTrackEntry& track, CMkvByteArray& frame) {
  CMkvReadingState walk;
  HRESULT hr = walk.Init(root, track.TrackNumber.value, nullptr);
  if (hr == E_OUTOFMEMORY) return hr;
  if (FAILED(hr)) return S_FALSE;
  size_t blocks = 0;
  for (int clusters = 0; clusters < kMkvSequenceHeaderClusters; ++clusters) {
    if (clusters > 0) {
      if (!walk.cluster || !walk.NextCluster()) return S_FALSE;
      walk.child = FirstBlockChild(walk.cluster.get());
    }
    for (; walk.child; ++blocks) {
      // The count covers blocks of all tracks and runs on across clusters.
      if (blocks >= kMkvSequenceHeaderBlocks) return S_FALSE;
      CMkvElement* block = walk.child.get();
      std::unique_ptr<CMkvElement> inner;
      if (block->id.value == mkvblockid::BlockGroup) {
        // `walk.child` stays on the group, because the step to the next sibling starts from it.
        inner = block->FindChild(mkvblockid::Block, true);
        block = inner.get();
      }
      if (block) {
        CMkvBlock rec;
        ParseBlock(rec, block, false);
        if (rec.TrackNumber.isSet && rec.TrackNumber.value == track.TrackNumber.value) {
          // Tested between the header parse and the full one, so an oversized payload is never
          // read.
          if (block->size.value > kMkvSequenceHeaderFrameBytes) return S_FALSE;
          ParseBlock(rec, block, true);
          if (rec.frames.empty()) return S_FALSE;
          frame = std::move(rec.frames.front());
          return track.ApplyContentEncodings(frame, kMkvScopeFrames, kMkvSequenceHeaderFrameBytes) ? S_OK : S_FALSE;
        }
      }
      if (!NextBlockSibling(walk.child.get())) walk.child.reset();
    }
  }
  return S_FALSE;
}

}  // namespace

bool MkvNeedsSequenceHeaderFromFrames(const CMkvTrackEntry& track) {
  return track.CodecPrivate.empty() && (track.CodecID.TextEquals("V_MPEG1") || track.CodecID.TextEquals("V_MPEG2"));
}

bool MkvExtractSequenceHeader(std::span<const BYTE> frame, CMkvByteArray& header) {
  size_t zeros = 0;
  while (zeros < frame.size() && frame[zeros] == 0) ++zeros;
  if (zeros < 2) return false;
  // Surplus zeros are skipped: 00 00 00 00 01 B3 gives zeros = 4 and start = 2.
  const size_t start = zeros - 2;
  if (!StartCodeAt(frame, start) || frame[start + 3] != kSequenceHeaderCode) return false;
  // A sequence header holds no two zero bytes in a row (its quantiser matrices have no zero
  // entries), so the next start code ends it.
  size_t end = frame.size();
  for (size_t at = start + 4; at + 3 < frame.size(); ++at) {
    // With B3, B5 and B8 codes in a row, the scan passes B5 and ends at B8.
    if (StartCodeAt(frame, at) && frame[at + 3] != kExtensionCode) {
      end = at;
      break;
    }
  }
  if (end - start > kMkvMaxSequenceHeader) return false;
  return SUCCEEDED(header.Assign(frame.subspan(start, end - start)));
}

HRESULT MkvTakeSequenceHeaderFromFirstFrame(CMkvFileRoot* root, CMkvTrackEntry& track) {
  if (!root) return S_FALSE;
  CMkvByteArray frame;
  HRESULT hr = ReadFirstFrame(root, track, frame);
  if (hr != S_OK) return hr;
  CMkvByteArray header;
  if (!MkvExtractSequenceHeader(frame.span(), header)) return S_FALSE;
  track.CodecPrivate = std::move(header);
  return S_OK;
}
