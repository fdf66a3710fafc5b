// EBML values: a master element of 3000 children (unsigned integers of 1 to 8 bytes, 4- and
// 8-byte floats, element IDs as SeekHead entries hold them) walked child by child with every
// value parsed, as the record parsers do. Over bytes in memory (the parsing alone), and over a
// file through CFileReader without and with its read cache (what one reader call per byte costs).
#include <benchmark/benchmark.h>

#include <memory>

#include "mkv/ebml/mkvelement.h"
#include "mkv/ebml/mkvfile.h"
#include "support/bench_files.h"
#include "support/ebml_builder.h"
#include "support/memory_reader.h"
#include "support/temp_dir.h"

namespace {

using namespace ebml_test;

constexpr uint32_t kUIntId = 0x4286, kFloatId = 0x4489, kIdId = 0x53AB;
constexpr int kChildren = 3000;

// The EBML header (so the root's Open succeeds) followed by a Segment of the children: the walk
// itself runs over an element over those children.
Bytes ValuesDocument() {
  std::vector<Bytes> children;
  for (int i = 0; i < kChildren; ++i) {
    switch (i % 4) {
      case 0: children.push_back(Uint(kUIntId, 1ull << (i % 64), 0)); break;
      case 1: children.push_back(Float(kFloatId, i * 0.5, (i % 8) < 4 ? 4 : 8)); break;
      case 2: children.push_back(Uint(kIdId, 0x1F43B675 >> ((i % 4) * 8), 0)); break;
      default: children.push_back(Uint(kUIntId, 0x0102030405060708ull, 8)); break;
    }
  }
  return Cat({EbmlHeader(), Master(0x18538067, children)});
}

const Bytes& Document() {
  static const Bytes bytes = ValuesDocument();
  return bytes;
}

// Walks the values under the document's second top-level element; returns how many were parsed.
int ParseAll(IAsyncReader* reader) {
  CMkvFileRoot root(reader, true);
  CMkvElement whole(&root);
  std::unique_ptr<CMkvElement> segment = whole.FindChild(0x18538067, true);
  if (!segment) return 0;
  std::unique_ptr<CMkvElement> child = segment->FindChild(0, true);
  int parsed = 0;
  CMkvUInt u;
  CMkvFloat f;
  CMkvID id;
  while (child) {
    HRESULT hr = S_OK;
    switch (child->id.value) {
      case kUIntId: hr = u.Parse(*child); break;
      case kFloatId: hr = f.Parse(*child); break;
      case kIdId: hr = id.Parse(*child); break;
    }
    if (hr == S_OK) ++parsed;
    if (!child->NextSibling(false)) break;
  }
  benchmark::DoNotOptimize(u.value + static_cast<uint64_t>(f.value) + id.value);
  return parsed;
}

void BM_ValuesInMemory(benchmark::State& state) {
  test_support::MemoryReader reader(Document());
  int parsed = 0;
  for (auto _ : state) {
    reader.calls.clear();
    parsed = ParseAll(&reader);
  }
  state.counters["values"] = benchmark::Counter(parsed, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["reader_calls"] = static_cast<double>(reader.calls.size());
}
BENCHMARK(BM_ValuesInMemory)->Unit(benchmark::kMicrosecond);

// Argument: the window size (0: no cache).
void BM_ValuesThroughFileReader(benchmark::State& state) {
  static test_support::TempDir dir;
  static const std::string path = dir.Write("values.mkv", Document());
  int parsed = 0;
  for (auto _ : state) {
    platform::ComPtr<CFileReader> reader;
    reader.Attach(bench_support::OpenFileReader(path, static_cast<ULONG>(state.range(0))));
    parsed = ParseAll(reader.Get());
  }
  state.counters["values"] = benchmark::Counter(parsed, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ValuesThroughFileReader)->ArgName("window")->Arg(0)->Arg(4096)->Arg(16384)->Unit(benchmark::kMicrosecond);

}  // namespace
