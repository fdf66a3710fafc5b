// The entry points of the fuzz targets, shared by the libFuzzer executables (fuzz/) and by the
// test that replays every saved finding (tests/fuzz/). Each takes arbitrary bytes, bounds its
// own work, and must return without a crash, a sanitizer report, a leak or a hang.
//
// ExerciseFile is what they have in common with the malformed-file suite: open a file, build
// the media type of every track and walk every track's blocks to the end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mkv/ebml/mkvtrack.h"
#include "platform/win32.h"

namespace fuzz_entries {

using Input = std::span<const uint8_t>;

// A whole file: opened, its records visited, every track's media type built and its blocks
// walked.
void OpenFile(Input data);
// A track record made from the bytes (codec identifier, video and audio settings, codec private
// data) through the video, audio and subtitle builders and the VideoInfo conversion.
void BuildMediaTypes(Input data);
// The body of a Segment with a subtitle track: its attachments go through the font installer,
// which must remove every font and temporary file again.
void InstallFonts(Input data);
// The body of a Segment with two tracks: both walked block by block with their times.
void WalkClusters(Input data);

// The body of a Segment of unknown size behind a sound EBML header (any Info, Tracks, Cues and
// Clusters): every output of the demux core delivered, then seeks to a third of the duration,
// the duration, -1 and just past half, each followed by delivery again.
void DeliverSegmentBody(Input data);

// A corpus file ($MKV_CORPUS_DIR) played through the byte stream handler while the byte stream
// and the sample allocations fail: [file index byte, fault plan bytes (FaultPlan::FromBytes)],
// or [kFileByName, name length, file name, plan bytes] (saved findings name their file, so that
// new corpus files do not move them). A plan whose kinds byte has bit 64 set is followed by the
// player's seeks, pauses and stops (PlayStep::FromBytes).
// The presentation must end or fail in time, the source lock must be free and Stop and
// Shutdown must return afterwards, no source may outlive the run, a play without steps that ends
// without a failure event has every sample of the file, and one that met no fault ends well.
// Without a corpus it does nothing.
void PlayWithFaults(Input data);
constexpr uint8_t kFileByName = 0xFF;

// A file (test_support::ContractFiles) played through a sequence of calls, every answer and event
// checked against the source's contract (support/contract_run.h): [file index byte, calls], or
// [kFileByName, name length, file name, calls]. The threaded form takes a byte more after the
// file, the number of threads that make the calls at once (2 to 4).
void CheckContract(Input data);
void CheckContractThreaded(Input data);

// The input of BuildMediaTypes that makes this track record (for seeds from real files).
std::vector<uint8_t> MediaTypesInputFor(const CMkvTrackEntry& track);

// The demux core over a whole file: [kind byte, positions, the file]. The kind's low 3 bits
// count the positions; each is a signed 32-bit number of milliseconds, or with bit 3 of the
// kind any 64-bit value in 100 ns.
// Opened, every output delivered to its end, then the core seeks to each position and every
// output delivers again, a bounded number of samples each.
void DeliverAndSeek(Input data);

// The demux core over the data behind `reader`: opened, every output delivered to its end, then
// a seek to each of `positions` (100 ns) with up to `samplesAfterSeek` samples per output. The
// number of samples delivered in all, or the failure of the opening.
struct CoreOutcome {
  HRESULT open = E_FAIL;
  int outputs = 0;
  uint64_t samples = 0;
};
CoreOutcome RunCore(IAsyncReader* reader, std::span<const LONGLONG> positions, size_t samplesAfterSeek);

struct Target {
  const char* name;  // also the folder of its saved findings under tests/regressions/
  void (*run)(Input data);
};
std::span<const Target> Targets();

// The bounds every entry keeps to.
constexpr size_t kMaxBlocksPerTrack = 20000;

// One track of an opened file as the walk saw it.
struct TrackOutcome {
  uint64_t number = 0;
  uint64_t type = 0;
  HRESULT mediaType = S_FALSE;  // the builder's result; S_FALSE also for a track type no builder takes
  HRESULT init = S_OK;          // the reading state's Init
  uint64_t blocks = 0;
  struct Frame {
    uint64_t size;
    uint32_t crc;          // the zlib CRC-32 of its bytes
    uint64_t block;        // which of the track's blocks it came from, from 0
    uint64_t clusterEnd;   // the end of the cluster it was read from
    bool operator==(const Frame&) const = default;
  };
  std::vector<Frame> frames;  // every frame of the track in order, when recorded
};

struct FileOutcome {
  HRESULT open = E_FAIL;
  std::vector<TrackOutcome> tracks;
};

// Opens the data behind `reader` and uses what it opened, as the demux core does: the records,
// every track's media type (and its VideoInfo form), the attached fonts when there is a subtitle
// track (installed and removed again), every track's blocks up to `maxBlocks` each. With
// `recordFrames` the frames are kept.
FileOutcome ExerciseFile(IAsyncReader* reader, bool recordFrames, size_t maxBlocks = kMaxBlocksPerTrack);

}  // namespace fuzz_entries
