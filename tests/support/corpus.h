// The corpus of real files made by scripts/make-corpus.sh, and the frames the oracle (ffmpeg)
// found in each: what tests compare the product's output with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corpus {

// $MKV_CORPUS_DIR, else the build tree's corpus folder.
std::string Dir();
// Full paths of every corpus file (.mkv and .webm), sorted.
std::vector<std::string> Files();

struct OracleFrame {
  uint64_t track;
  double ptsMs;       // milliseconds, to 100 ns (laced frames and odd time scales are fractional)
  bool hasPts;        // false where ffmpeg gave no time
  double durationMs;  // 0 when unknown
  uint64_t size;
  uint32_t crc32;
  int key;  // ffmpeg's key flag: 1 or 0; -1 when the oracle has no key column
};
// Reads FILE.oracle.csv next to a corpus file (an empty list if it is missing).
std::vector<OracleFrame> ReadOracle(const std::string& mediaFile);
// The oracle in the layout the Media Foundation source delivers: H.264 and HEVC frames in Annex B
// form, with the parameter sets in front of every key frame (the rule and its reasons are stated
// once, in tools/mkvsource/tests/oracle_differences.py, which makes this list), big-endian PCM
// byte-swapped. Empty on failure.
std::vector<OracleFrame> ReadDeliveredOracle(const std::string& mediaFile);
// The oracle frames of one track, in file order.
std::vector<OracleFrame> FramesOfTrack(const std::vector<OracleFrame>& frames, uint64_t track);

// Why the source makes no output (no stream) for a track of a corpus file, from
// tests/corpus/without_output.tsv (the one list of such tracks); empty when the track has one.
std::string WithoutOutput(const std::string& mediaFile, uint64_t track);
// Whether every track of the file is in that list (the source then refuses the file).
bool NothingToPlay(const std::string& mediaFile, const std::vector<uint64_t>& tracks);

// The zlib CRC-32 of a byte range, as the oracle computes it.
uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);

// Runs a shell command and returns its standard output (empty on failure); `status` gets the
// exit status.
std::string RunCommand(const std::string& command, int* status = nullptr);

}  // namespace corpus
