// StreamReader over a file-backed IMFByteStream, and the agreement of both reader adapters.
#include "mkv/mfsource/streamreader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "mkv/ebml/mkvfile.h"
#include "mkv/mfsource/filereader.h"
#include "support/ebml_builder.h"
#include "support/faulty_byte_stream.h"
#include "support/mf_helpers.h"
#include "support/temp_dir.h"

using mf_test::ComPtr;
using mf_test::Wide;

namespace {

ComPtr<IStreamReader> OverByteStream(const std::string& path, ULONG windowBytes = ReadWindowCache::kDefaultWindowBytes,
                                     size_t windowCount = ReadWindowCache::kDefaultWindowCount) {
  ComPtr<IMFByteStream> stream;
  EXPECT_EQ(MFCreateFile(MF_ACCESSMODE_READ, MF_OPENMODE_FAIL_IF_NOT_EXIST, MF_FILEFLAGS_NONE, Wide(path).c_str(),
                         &stream),
            S_OK);
  ComPtr<IStreamReader> reader;
  if (stream) reader.Attach(new StreamReader(stream.Get(), windowBytes, windowCount));
  return reader;
}

ComPtr<IStreamReader> OverHandle(const std::string& path, ULONG windowBytes = ReadWindowCache::kDefaultWindowBytes,
                                 size_t windowCount = ReadWindowCache::kDefaultWindowCount) {
  ComPtr<IStreamReader> reader;
  reader.Attach(new CFileReader(
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr),
      windowBytes, windowCount));
  return reader;
}

ebml_test::Bytes Counting(size_t size) {
  ebml_test::Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
  return bytes;
}

class StreamReaderTest : public mf_test::MfTest {
 protected:
  test_support::TempDir dir;
};

}  // namespace

TEST_F(StreamReaderTest, ReadsThroughTheByteStream) {
  ComPtr<IStreamReader> reader = OverByteStream(dir.Write("ten.bin", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  ASSERT_TRUE(reader);
  LONGLONG total = 0, available = 0;
  EXPECT_EQ(reader->Length(&total, &available), S_OK);
  EXPECT_EQ(total, 10);
  EXPECT_EQ(available, 10);
  EXPECT_EQ(reader->Length(nullptr, &available), E_POINTER);
  EXPECT_EQ(reader->Length(&total, nullptr), E_POINTER);

  BYTE buffer[8] = {};
  EXPECT_EQ(reader->SyncRead(6, 2, buffer), S_OK);
  EXPECT_EQ(buffer[1], 7);
  EXPECT_EQ(reader->SyncRead(2, 1, buffer), S_OK);
  EXPECT_EQ(buffer[0], 2);

  QWORD at = 0;
  EXPECT_EQ(reader->Seek(0, 4, 0, &at), S_OK);
  EXPECT_EQ(at, 4u);
  EXPECT_EQ(reader->SetPointer(2, 1, &at), S_OK);
  EXPECT_EQ(at, 6u);
  EXPECT_EQ(reader->SyncReadAligned(nullptr), E_NOTIMPL);
}

TEST_F(StreamReaderTest, WithoutAByteStreamEverythingButCountingFails) {
  ComPtr<IStreamReader> reader;
  reader.Attach(new StreamReader(nullptr));
  BYTE b;
  LONGLONG total;
  EXPECT_EQ(reader->SyncRead(0, 1, &b), E_NOINTERFACE);
  EXPECT_EQ(reader->Length(&total, &total), E_NOINTERFACE);
  EXPECT_EQ(reader->Flush(), E_NOINTERFACE);
  EXPECT_EQ(reader->Seek(0, 0, 0, nullptr), E_NOINTERFACE);
}

// Both adapters answer the same for the same bytes, a short read at the end included, and a
// file opens to the same records through either.
TEST_F(StreamReaderTest, BothReadersAgree) {
  using namespace ebml_test;
  const std::string path =
      dir.Write("small.mkv", Cat({EbmlHeader(), Segment({Info(), Tracks({VideoTrack(1, "V_VP8", 64, 48)}),
                                                         Cluster(12, {Uint(0xA7, 0)})})}));
  ComPtr<IStreamReader> readers[] = {OverByteStream(path), OverHandle(path)};
  LONGLONG length = 0, available = 0;
  ASSERT_EQ(readers[1]->Length(&length, &available), S_OK);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "StreamReader" : "CFileReader");
    IStreamReader* reader = readers[i].Get();
    BYTE tail[16] = {};
    EXPECT_EQ(reader->SyncRead(length - 4, 16, tail), S_FALSE);
    EXPECT_EQ(tail[3], 0x00);  // the last byte of the file: the Position value 0
    EXPECT_EQ(reader->SyncRead(length - 4, 4, tail), S_OK);
    EXPECT_EQ(reader->SyncRead(length, 1, tail), S_FALSE);

    CMkvFileRoot root(reader, true);
    EXPECT_EQ(root.length, static_cast<uint64_t>(length));
    ASSERT_EQ(root.Open(), S_OK);
    EXPECT_EQ(root.GetStartTime(), 120000);
    ASSERT_EQ(root.segment.tracks.size(), 1u);
    EXPECT_EQ(root.segment.tracks.front().entries.front().Video.PixelWidth.value, 64u);
  }
}

// Both adapters, with small read windows, answer a sequence of reads over a real file exactly as
// the file's bytes say: at window edges, straddling them, at and past the end, reads of half a
// window or more, and two cursors taking turns. A file that grows is seen to grow.
TEST_F(StreamReaderTest, CachedReadsAnswerAsTheFile) {
  const ebml_test::Bytes bytes = Counting(200);
  const std::string path = dir.Write("counting.bin", bytes);
  struct Case {
    LONGLONG position;
    LONG length;
  };
  const Case cases[] = {{0, 1},   {31, 1},  {31, 2},  {32, 15}, {0, 32},  {100, 1}, {10, 1},  {101, 3},
                        {12, 2},  {150, 16}, {60, 40}, {190, 9}, {199, 1}, {195, 8}, {200, 1}, {250, 4},
                        {190, 10}, {64, 0}};
  ComPtr<IStreamReader> readers[] = {OverByteStream(path, 32, 2), OverHandle(path, 32, 2)};
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(r == 0 ? "StreamReader" : "CFileReader");
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "read " << c.length << " at " << c.position);
      std::vector<BYTE> out(c.length, 0xEE);
      const size_t begin = std::min<size_t>(c.position, bytes.size());
      const size_t there = std::min<size_t>(c.length, bytes.size() - begin);
      EXPECT_EQ(readers[r]->SyncRead(c.position, c.length, out.data()), there == size_t(c.length) ? S_OK : S_FALSE);
      for (size_t i = 0; i < there; ++i) ASSERT_EQ(out[i], bytes[begin + i]) << "byte " << i;
    }
  }

  // The last window was filled short at the end of the file; bytes appended later are read.
  ebml_test::Bytes longer = Counting(240);
  dir.Write("counting.bin", longer);
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(r == 0 ? "StreamReader" : "CFileReader");
    BYTE out[8] = {};
    EXPECT_EQ(readers[r]->SyncRead(196, 8, out), S_OK);
    EXPECT_EQ(out[7], longer[203]);
  }
}

// A Matroska file opens to the same records whatever the windows' shape, the cache off included.
TEST_F(StreamReaderTest, OpensAlikeWithAnyWindowShape) {
  using namespace ebml_test;
  const std::string path = dir.Write(
      "small.mkv", Cat({EbmlHeader(), Segment({Info(), Tracks({VideoTrack(1, "V_VP8", 64, 48)}),
                                               Cluster(12, {Uint(0xA7, 0)})})}));
  const std::pair<ULONG, size_t> shapes[] = {{0, 0}, {8, 1}, {64, 2}, {ReadWindowCache::kDefaultWindowBytes, 8}};
  for (auto [bytes, count] : shapes) {
    SCOPED_TRACE(::testing::Message() << count << " windows of " << bytes);
    for (ComPtr<IStreamReader> reader : {OverByteStream(path, bytes, count), OverHandle(path, bytes, count)}) {
      CMkvFileRoot root(reader.Get(), true);
      ASSERT_EQ(root.Open(), S_OK);
      EXPECT_EQ(root.GetStartTime(), 120000);
      ASSERT_EQ(root.segment.tracks.size(), 1u);
      EXPECT_EQ(root.segment.tracks.front().entries.front().Video.PixelWidth.value, 64u);
    }
  }
}

// A byte stream may hand out fewer bytes than asked and the rest on the next call: every read,
// through the cache and past it, still answers as over a plain file. Only the end is short.
TEST_F(StreamReaderTest, ShortReadsOfTheByteStreamAreReadOn) {
  const ebml_test::Bytes bytes = Counting(300000);
  const std::string path = dir.Write("short.bin", bytes);
  for (unsigned perMille : {500u, 1000u}) {
    for (ULONG windowBytes : {ULONG{0}, ReadWindowCache::kDefaultWindowBytes}) {
      SCOPED_TRACE(testing::Message() << perMille << "/1000 short, windows of " << windowBytes);
      ComPtr<IMFByteStream> file;
      ASSERT_EQ(MFCreateFile(MF_ACCESSMODE_READ, MF_OPENMODE_FAIL_IF_NOT_EXIST, MF_FILEFLAGS_NONE, Wide(path).c_str(),
                             &file),
                S_OK);
      test_support::FaultPlan plan;
      plan.seed = perMille + windowBytes;
      plan.shortReadPerMille = perMille;
      auto dice = std::make_shared<test_support::FaultDice>(plan);
      ComPtr<IStreamReader> reader;
      reader.Attach(new StreamReader(test_support::FaultyByteStream::Create(file.Get(), dice).Get(), windowBytes));
      for (const auto& [position, length] : std::initializer_list<std::pair<LONGLONG, LONG>>{
               {0, 1}, {1, 4}, {100, 3000}, {5000, 100000}, {299990, 10}, {123457, 65536}}) {
        std::vector<BYTE> got(static_cast<size_t>(length));
        ASSERT_EQ(reader->SyncRead(position, length, got.data()), S_OK) << position;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + position)) << position;
      }
      std::vector<BYTE> tail(20);
      EXPECT_EQ(reader->SyncRead(299990, 20, tail.data()), S_FALSE);  // the end of the data
      EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 10, bytes.begin() + 299990));
      EXPECT_GT(dice->faults(), 0u);
    }
  }
}
