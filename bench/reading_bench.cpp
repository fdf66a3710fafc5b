// Reading through the file reader: opening a file, walking its clusters (what the cluster index
// costs), walking every block header (what each output does for the blocks of other tracks), and
// FillQueue for every track in turns (a full pull of all streams, frames read).
//
// The arguments are the read cache's window size in bytes and its number of windows; 0 reads
// without a cache (every reader call goes to the file). Each iteration reads through a reader of
// its own, so no iteration finds the windows of the one before. Counters: reader calls (SyncRead), file accesses (the calls that reached
// the file), and bytes/s of the file walked.
//
// Files: "synthetic" (written at start, 2 minutes, 4 tracks) and "big" (build/bench-data/big.mkv,
// 20 minutes of 720p H.264 with AAC, AC-3 and SRT; made by scripts/bench-compare.sh, skipped when
// missing).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "mkv/demux/mkvreadingstate.h"
#include "mkv/ebml/mkvids.h"
#include "support/bench_files.h"

namespace {

using bench_support::OpenFileReader;

// A fresh reader per iteration, with the cache shape of the benchmark's arguments; it adds its
// counters (since Mark(), when that was called) to the benchmark's when it goes.
class Reader {
 public:
  Reader(benchmark::State& state, const std::string& path) : m_state(state) {
    m_file.Attach(OpenFileReader(path, static_cast<ULONG>(state.range(0)), static_cast<size_t>(state.range(1))));
    if (!m_file) state.SkipWithError("cannot open the file");
  }
  ~Reader() {
    if (!m_file) return;
    const ReadWindowCache::Counters c = m_file->CacheCounters();
    m_state.counters["reader_calls"] += static_cast<double>(Calls(c) - Calls(m_mark));
    m_state.counters["file_accesses"] += static_cast<double>(Accesses(c) - Accesses(m_mark));
  }
  CFileReader* Get() const { return m_file.Get(); }
  void Mark() { m_mark = m_file->CacheCounters(); }

 private:
  static uint64_t Calls(const ReadWindowCache::Counters& c) { return c.served + c.fills + c.direct; }
  static uint64_t Accesses(const ReadWindowCache::Counters& c) { return c.fills + c.direct; }

  benchmark::State& m_state;
  platform::ComPtr<CFileReader> m_file;
  ReadWindowCache::Counters m_mark;
};

// Opens the file for an iteration that measures what comes after: not timed, not counted.
bool OpenUntimed(benchmark::State& state, Reader& reader, CMkvFileRoot& root) {
  const bool opened = root.Open() == S_OK;
  if (!opened) state.SkipWithError("Open failed");
  reader.Mark();
  state.ResumeTiming();
  return opened;
}

void Report(benchmark::State& state, uint64_t bytesPerIteration) {
  for (const char* name : {"reader_calls", "file_accesses"})
    state.counters[name] = benchmark::Counter(state.counters[name], benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(bytesPerIteration * state.iterations()));
}

const std::string& FileOf(benchmark::State& state, bool big) {
  static const std::string bigFile = bench_support::BenchDataFile("big.mkv");
  if (!big) return bench_support::SyntheticFile();
  if (bigFile.empty()) state.SkipWithError("build/bench-data/big.mkv is missing: run scripts/bench-compare.sh --data-only");
  return bigFile;
}

// The EBML header and the segment's header elements.
void BM_Open(benchmark::State& state, bool big) {
  const std::string& path = FileOf(state, big);
  if (path.empty()) return;
  for (auto _ : state) {
    Reader reader(state, path);
    CMkvFileRoot root(reader.Get(), true);
    if (root.Open() != S_OK) return state.SkipWithError("Open failed");
    benchmark::DoNotOptimize(root.segment.tracks.size());
  }
  Report(state, 0);
}

// Every Cluster header of the segment, stepping over their payloads: the walk that indexes a
// file without cues.
void BM_ClusterWalk(benchmark::State& state, bool big) {
  const std::string& path = FileOf(state, big);
  if (path.empty()) return;
  size_t clusters = 0;
  uint64_t length = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Reader reader(state, path);
    CMkvFileRoot root(reader.Get(), true);
    if (!OpenUntimed(state, reader, root)) return;
    length = root.length;
    CMkvFileClone cursor(&root);
    CMkvElement wholeFile(&cursor);
    std::unique_ptr<CMkvElement> segment = wholeFile.FindChild(mkvid::Segment, true);
    std::unique_ptr<CMkvElement> cluster = segment ? segment->FindChild(mkvid::Cluster, true) : nullptr;
    clusters = 0;
    while (cluster) {
      ++clusters;
      if (!cluster->NextSibling(true)) break;
    }
  }
  state.counters["clusters"] = static_cast<double>(clusters);
  Report(state, length);
}

// One output's walk for a track the file does not have: every block header is read, no frame.
void BM_BlockHeaderWalk(benchmark::State& state, bool big) {
  const std::string& path = FileOf(state, big);
  if (path.empty()) return;
  uint64_t length = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Reader reader(state, path);
    CMkvFileRoot root(reader.Get(), true);
    if (!OpenUntimed(state, reader, root)) return;
    length = root.length;
    CMkvReadingState walk;
    if (walk.Init(&root, 999, nullptr) != S_OK) return state.SkipWithError("Init failed");
    benchmark::DoNotOptimize(walk.FillQueue());
  }
  Report(state, length);
}

// One reading state per track, taking turns block by block as the streams of a full pull do:
// each walks every block header and reads the frames of its own track.
void BM_FillQueueAllTracks(benchmark::State& state, bool big) {
  const std::string& path = FileOf(state, big);
  if (path.empty()) return;
  uint64_t frameBytes = 0, blocks = 0, length = 0;
  std::vector<uint64_t> tracks;
  for (auto _ : state) {
    state.PauseTiming();
    Reader reader(state, path);
    CMkvFileRoot root(reader.Get(), true);
    if (!OpenUntimed(state, reader, root)) return;
    length = root.length;
    tracks.clear();
    for (const auto& list : root.segment.tracks)
      for (const CMkvTrackEntry& entry : list.entries) tracks.push_back(entry.TrackNumber.value);
    std::vector<std::unique_ptr<CMkvReadingState>> walks;
    for (uint64_t track : tracks) {
      walks.push_back(std::make_unique<CMkvReadingState>());
      if (walks.back()->Init(&root, track, nullptr) != S_OK) return state.SkipWithError("Init failed");
    }
    frameBytes = blocks = 0;
    for (bool any = true; any;) {
      any = false;
      for (auto& walk : walks) {
        if (walk->FillQueue() == 0) continue;
        any = true;
        std::unique_ptr<CMkvBlock> rec = walk->TakeBlock();
        ++blocks;
        for (const CMkvByteArray& frame : rec->frames) frameBytes += frame.size();
      }
    }
  }
  state.counters["tracks"] = static_cast<double>(tracks.size());
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["frame_MB"] = static_cast<double>(frameBytes) / 1e6;
  Report(state, length);
}

// Cache shapes: none (plain reads, as without a cache), 8 windows of 4, 16, 64 and 256 KiB, 16 of
// 64 KiB (the default), and 32 windows of 4 and 16 KiB.
void Windows(benchmark::internal::Benchmark* b) {
  b->ArgNames({"window", "windows"})->Unit(benchmark::kMillisecond);
  for (auto [bytes, count] : {std::pair<int64_t, int64_t>{0, 0}, {4096, 8}, {16384, 8}, {65536, 8}, {262144, 8}, {65536, 16},
                              {4096, 32}, {16384, 32}})
    b->Args({bytes, count});
}

BENCHMARK_CAPTURE(BM_Open, synthetic, false)->Apply(Windows)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Open, big, true)->Apply(Windows)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ClusterWalk, synthetic, false)->Apply(Windows);
BENCHMARK_CAPTURE(BM_ClusterWalk, big, true)->Apply(Windows);
BENCHMARK_CAPTURE(BM_BlockHeaderWalk, synthetic, false)->Apply(Windows);
BENCHMARK_CAPTURE(BM_BlockHeaderWalk, big, true)->Apply(Windows)->Iterations(2);
BENCHMARK_CAPTURE(BM_FillQueueAllTracks, synthetic, false)->Apply(Windows);
BENCHMARK_CAPTURE(BM_FillQueueAllTracks, big, true)->Apply(Windows)->Iterations(1);

}  // namespace
