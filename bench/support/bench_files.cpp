/*
 * Locates or builds the Matroska files the benchmarks read and opens readers over them. Large
 * files are looked up on disk through environment variables, and a missing one yields an empty
 * path that callers test. The synthetic file is assembled wholly in memory, header elements first,
 * then clusters, then cues, and written once per process.
 */
#include "support/bench_files.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "support/ebml_builder.h"
#include "support/temp_dir.h"

namespace bench_support {

// A variable set to an empty string counts as unset. The chosen file replaces only big.mkv, and a
// directory or a failed lookup gives an empty string, since the error_code overload does not
// throw.
std::string BenchDataFile(const std::string& name) {
  const char* chosen = std::getenv("MKV_BENCH_FILE");
  const char* folder = std::getenv("MKV_BENCH_DATA");
  const std::string data = folder && *folder ? folder : MKV_DEFAULT_BENCH_DATA;
  std::string path = (chosen && *chosen && name == "big.mkv") ? chosen : data + "/" + name;
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

namespace {

using namespace ebml_test;

Bytes Frame(size_t size, uint8_t seed) {
  Bytes frame(size);
  for (size_t i = 0; i < size; ++i) frame[i] = static_cast<uint8_t>(seed + i * 31);
  return frame;
}

// Cues (0x1C53BB6B) with one CuePoint per cluster: CueTime, CueTrackPositions(CueTrack, CueClusterPosition).
Bytes CuesFor(const std::vector<std::pair<uint64_t, uint64_t>>& points) {
  std::vector<Bytes> children;
  for (auto [time, position] : points)
    children.push_back(Master(0xBB, {Uint(0xB3, time), Master(0xB7, {Uint(0xF7, 1), Uint(0xF1, position)})}));
  return Master(0x1C53BB6B, children);
}

std::string WriteSynthetic(const test_support::TempDir& dir, int minutes) {
  const Bytes video = Frame(33000, 1), aac = Frame(340, 2), ac3 = Frame(768, 3), text = Frame(24, 4);
  const Bytes tracks = Tracks({VideoTrack(1, "V_MPEG4/ISO/AVC", 1280, 720), AudioTrack(2, "A_AAC", 48000, 2),
                               AudioTrack(3, "A_AC3", 48000, 2), TrackEntry(4, 0x11, "S_TEXT/UTF8")});
  const Bytes head = Cat({Info(1000000, minutes * 60000.0), tracks});
  std::vector<Bytes> clusters;
  std::vector<std::pair<uint64_t, uint64_t>> cuePoints;
  // Cue positions count from the first byte after the Segment's header, so the first cluster lies
  // at head.size(). The cues go last, so their own size shifts no cluster.
  uint64_t offset = head.size();  // from the segment's payload start
  for (int second = 0; second < minutes * 60; second += 2) {
    std::vector<Bytes> blocks;
    // 2 s of blocks in time order: video every 33 ms, AAC every 21 ms, AC-3 every 32 ms.
    int v = 0, a = 0, c = 0;
    for (int ms = 0; ms < 2000; ++ms) {
      if (ms == 0) blocks.push_back(SimpleBlock({4, 0, kKeyFrame, Lacing::None, {text}}));
      // Integer arithmetic puts frame v at the first millisecond not before v * 1000 / 30: frame 1
      // at 34, as 33 * 30 is 990. Frames 0 and 30 are key frames, so each cluster a cue names
      // opens with one.
      if (ms * 30 >= v * 1000 && v < 60) {
        blocks.push_back(SimpleBlock({1, int16_t(ms), uint8_t(v % 30 == 0 ? kKeyFrame : 0), Lacing::None, {video}}));
        ++v;
      }
      if (ms * 47 >= a * 1000 && a < 94) {
        blocks.push_back(SimpleBlock({2, int16_t(ms), kKeyFrame, Lacing::None, {aac}}));
        ++a;
      }
      if (ms * 31 >= c * 1000 && c < 62) {
        blocks.push_back(SimpleBlock({3, int16_t(ms), kKeyFrame, Lacing::None, {ac3}}));
        ++c;
      }
    }
    clusters.push_back(Cluster(static_cast<uint64_t>(second) * 1000, blocks));
    cuePoints.push_back({static_cast<uint64_t>(second) * 1000, offset});
    offset += clusters.back().size();
  }
  Bytes segmentBody = head;
  for (const Bytes& cluster : clusters) Append(segmentBody, cluster);
  Append(segmentBody, CuesFor(cuePoints));
  // The Segment with an 8-byte size, as muxers write it.
  return dir.Write("synthetic.mkv", Cat({EbmlHeader(), Element(0x18538067, segmentBody, 8)}));
}

}  // namespace

// The first call's minutes fix the length; later calls return the same path whatever they pass.
const std::string& SyntheticFile(int minutes) {
  static test_support::TempDir dir;
  static const std::string path = WriteSynthetic(dir, minutes);
  return path;
}

CFileReader* OpenFileReader(const std::string& path, ULONG windowBytes, size_t windowCount) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // CreateFileA reports failure as INVALID_HANDLE_VALUE, not null, so a null test would miss it.
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return new CFileReader(file, windowBytes, windowCount);
}

}  // namespace bench_support
