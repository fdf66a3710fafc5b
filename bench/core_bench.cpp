// The demux core over the large real file: opening (with cues, and without them, where the core
// indexes every cluster), a whole-file delivery of every output taking turns as the streams of a
// player do (each asks again while it holds fewer than 2 samples), and seeks with the first video
// sample behind each. Samples go to a source that counts them and lets them go.
//
// The arguments are the read cache's shape, as in reading_bench: window bytes and windows.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "mkv/demux/qzmkvdmxcore.h"
#include "mkv/demux/qzmkvdmxinputpin.h"
#include "mkv/demux/qzmkvdmxoutputpin.h"
#include "support/bench_files.h"
#include "support/counting_source.h"

namespace {

struct OpenedCore {
  bench_support::CountingSource source;
  CQzMkvDmxCore core{&source};
  HRESULT opened = E_FAIL;
  platform::ComPtr<CFileReader> reader;  // kept for the seeks' sparse reads

  OpenedCore(benchmark::State& state, const std::string& path) {
    reader.Attach(bench_support::OpenFileReader(path, static_cast<ULONG>(state.range(0)),
                                                static_cast<size_t>(state.range(1))));
    if (!reader) {
      state.SkipWithError("cannot open the file");
      return;
    }
    // The reads of an open are sparse, as the media source says to its reader.
    reader->SetSparseReading(true);
    opened = core.GetInputPin()->Open(reader.Get());  // the root keeps its own reference
    reader->SetSparseReading(false);
    if (opened != S_OK) state.SkipWithError("the core did not open the file");
  }
  ~OpenedCore() { core.Close(); }
};

const std::string& BigFile(benchmark::State& state, const char* name) {
  static std::map<std::string, std::string> paths;
  auto it = paths.find(name);
  if (it == paths.end()) it = paths.emplace(name, bench_support::BenchDataFile(name)).first;
  if (it->second.empty()) state.SkipWithError("the large file is missing: run scripts/bench-compare.sh --data-only");
  return it->second;
}

void BM_CoreOpen(benchmark::State& state, const char* name) {
  const std::string& path = BigFile(state, name);
  if (path.empty()) return;
  int outputs = 0;
  for (auto _ : state) {
    OpenedCore opened(state, path);
    if (opened.opened != S_OK) return;
    outputs = opened.core.GetOutputCount();
  }
  state.counters["outputs"] = outputs;
}

// Every output delivered from start to end, one request per output in turn.
void BM_CoreFullPull(benchmark::State& state, const char* name) {
  const std::string& path = BigFile(state, name);
  if (path.empty()) return;
  uint64_t samples = 0, bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto opened = std::make_unique<OpenedCore>(state, path);
    if (opened->opened != S_OK) return;
    CQzMkvDmxCore& core = opened->core;
    bench_support::CountingSource& source = opened->source;
    state.ResumeTiming();
    if (FAILED(bench_support::PullEveryOutput(core, source))) return state.SkipWithError("a request failed");
    samples = source.samples;
    bytes = source.bytes;
    state.PauseTiming();
    opened.reset();
    state.ResumeTiming();
  }
  state.counters["samples"] = static_cast<double>(samples);
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}

// A seek to a position spread over the whole file, then the first sample of the first output
// (the video track).
void BM_CoreSeek(benchmark::State& state, const char* name) {
  const std::string& path = BigFile(state, name);
  if (path.empty()) return;
  OpenedCore opened(state, path);
  if (opened.opened != S_OK) return;
  CQzMkvDmxCore& core = opened.core;
  LONGLONG duration = 0;
  core.GetDuration(&duration);
  CQzMkvDmxOutputPin* video = core.GetOutput(0);
  uint64_t step = 0;
  for (auto _ : state) {
    // A walk over the file in steps of 0.618 of its length: no two seeks land near each other.
    step = (step + static_cast<uint64_t>(duration * 0.618)) % static_cast<uint64_t>(duration);
    LONGLONG position = static_cast<LONGLONG>(step);
    opened.reader->SetSparseReading(true);  // as the media source does around a repositioning
    const HRESULT positioned = core.SetPositions(&position);
    opened.reader->SetSparseReading(false);
    if (positioned != S_OK) return state.SkipWithError("SetPositions failed");
    opened.source.tracks[video->TrackNumber()].held = 0;
    if (FAILED(core.ServeSampleRequest(video))) return state.SkipWithError("a request failed");
  }
}

void Shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"window", "windows"})->Unit(benchmark::kMillisecond);
  b->Args({0, 0});
  b->Args({ReadWindowCache::kDefaultWindowBytes, static_cast<int64_t>(ReadWindowCache::kDefaultWindowCount)});
}

BENCHMARK_CAPTURE(BM_CoreOpen, cues, "big.mkv")->Apply(Shapes);
BENCHMARK_CAPTURE(BM_CoreOpen, no_cues, "big-nocues.mkv")->Apply(Shapes);
BENCHMARK_CAPTURE(BM_CoreFullPull, big, "big.mkv")->Apply(Shapes)->Iterations(1);
BENCHMARK_CAPTURE(BM_CoreSeek, cues, "big.mkv")->Apply(Shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CoreSeek, no_cues, "big-nocues.mkv")->Apply(Shapes)->Unit(benchmark::kMicrosecond);

}  // namespace
