// The shared cluster walk on every corpus file: the outputs pulled in turns, in uneven turns and
// through a cache of one tiny run get exactly the samples each output gets when pulled alone.
#include <gtest/gtest.h>

#include "mkv/demux/shared_walk_test.h"
#include "mkv/mfsource/filereader.h"
#include "support/corpus.h"

using namespace demux_test;

TEST(SharedWalkCorpus, EveryOutputGetsWhatItGetsAlone) {
  const auto files = corpus::Files();
  ASSERT_GE(files.size(), 14u) << "corpus in " << corpus::Dir();
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CFileReader* reader = new CFileReader(handle);
    ExpectEveryOutputAsAlone(reader, InTurns({1}));
    ExpectEveryOutputAsAlone(reader, InTurns({3, 1, 2}));
    CMkvClusterCache tiny(1, 3);
    ExpectEveryOutputAsAlone(reader, InTurns({1}), &tiny);
    reader->Release();
  }
}
