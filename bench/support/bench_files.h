// The files the benchmarks read, and readers over them.
#pragma once

#include <string>

#include "mkv/mfsource/filereader.h"
#include "platform/com_ptr.h"

namespace bench_support {

// The large real files of scripts/bench-compare.sh: big.mkv is $MKV_BENCH_FILE when set, every
// other `name` is looked up in $MKV_BENCH_DATA, else build/bench-data; empty when not made.
std::string BenchDataFile(const std::string& name = "big.mkv");

// A large file written once per process into a temporary directory: `minutes` of one video
// track (30 blocks a second, 33 KB each: 8 Mb/s), AAC-like (47 a second, 340 bytes), AC-3-like
// (31 a second, 768 bytes) and subtitle blocks (one every 2 s), in clusters of 2 s with cues.
const std::string& SyntheticFile(int minutes = 2);

// A CFileReader over `path` with windows of `windowBytes` (0: no cache); null when the file
// cannot be opened.
CFileReader* OpenFileReader(const std::string& path, ULONG windowBytes,
                            size_t windowCount = ReadWindowCache::kDefaultWindowCount);

}  // namespace bench_support
