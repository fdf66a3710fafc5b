// Samples in the layout of their stream's Media Foundation type, through the source: H.264 frames
// as Annex B with the parameter sets in front of the key frame a start or a seek begins with (and
// every later key frame), none in front of the others.
#include <gtest/gtest.h>

#include "mkv/mfsource/source_fixture.h"

namespace source_test {
namespace {

const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E, 0xD9};
const Bytes kPps = {0x68, 0xCB, 0x83};
const Bytes kStart = {0, 0, 0, 1};

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The slice of the frame at `ms`: its time in the bytes, so each sample tells where it came from.
Bytes Slice(int ms, bool key) { return {static_cast<uint8_t>(key ? 0x65 : 0x41), static_cast<uint8_t>(ms / 200)}; }

// An H.264 track with 2-byte NAL lengths; per one-second cluster a key frame and four others.
Bytes H264File() {
  using namespace ebml_test;
  const Bytes record = Join({{1, 66, 0xC0, 30, 0xFD, 0xE1, 0, static_cast<uint8_t>(kSps.size())}, kSps,
                             {1, 0, static_cast<uint8_t>(kPps.size())}, kPps});
  Bytes tracks = Master(ids::Tracks, {VideoTrack(1, "V_MPEG4/ISO/AVC", 320, 240,
                                                 {Binary(ids::CodecPrivate, record),
                                                  Uint(ids::DefaultDuration, 200000000)})});
  std::vector<Bytes> clusters;
  std::vector<demux_test::CueAt> cues;
  for (int c = 0; c < 3; ++c) {
    std::vector<Bytes> blocks;
    for (int ms = 0; ms < 1000; ms += 200) {
      const bool key = ms == 0;
      const Bytes slice = Slice(c * 1000 + ms, key);
      blocks.push_back(demux_test::Simple(1, static_cast<int16_t>(ms), key,
                                          Join({{0, 1}, {0x09}, {0, static_cast<uint8_t>(slice.size())}, slice})));
    }
    clusters.push_back(Cluster(static_cast<uint64_t>(c) * 1000, blocks));
    cues.push_back({static_cast<uint64_t>(c) * 1000, 1, static_cast<size_t>(c)});
  }
  return demux_test::BuildFile({Info(1000000, 3000.0), tracks}, clusters, cues);
}

Bytes AnnexB(int ms, bool key) {
  const Bytes frame = Join({kStart, {0x09}, kStart, Slice(ms, key)});
  return key ? Join({kStart, kSps, kStart, kPps, frame}) : frame;
}

Bytes SampleBytes(IMFSample* sample) {
  ComPtr<IMFMediaBuffer> buffer;
  Bytes bytes;
  BYTE* data = nullptr;
  DWORD length = 0;
  if (sample && SUCCEEDED(sample->ConvertToContiguousBuffer(&buffer)) &&
      SUCCEEDED(buffer->Lock(&data, nullptr, &length))) {
    bytes.assign(data, data + length);
    buffer->Unlock();
  }
  return bytes;
}

class SampleLayoutThroughTheSource : public mf_test::MfTest {};

TEST_F(SampleLayoutThroughTheSource, H264IsAnnexBWithParameterSetsAfterStartAndSeek) {
  test_support::TempDir dir;
  OpenedSource s(dir.Write("h264.mkv", H264File()));
  ASSERT_EQ(s.openResult, S_OK);
  ComPtr<IMFPresentationDescriptor> pd = SelectAll(s.source.Get());
  ComPtr<IMFMediaStream> stream;

  // From the start, then a seek on to 2 s and one back to 1 s: each run begins with a key frame
  // that carries the parameter sets.
  const struct {
    LONGLONG position;
    int firstMs;
  } runs[] = {{0, 0}, {20000000, 2000}, {10000000, 1000}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.firstMs);
    const PROPVARIANT position = I8(run.position);
    ASSERT_EQ(s->Start(pd.Get(), nullptr, &position), S_OK);
    Event announced = NextEvent(s.source.Get());
    while (announced.type != MENewStream && announced.type != MEUpdatedStream && announced.type != MEUnknown)
      announced = NextEvent(s.source.Get());  // the previous run's started or seeked event
    ASSERT_TRUE(announced.type == MENewStream || announced.type == MEUpdatedStream) << announced.type;
    stream = announced.Object<IMFMediaStream>(IID_IMFMediaStream);
    ASSERT_TRUE(stream);
    for (int ms = run.firstMs; ms < run.firstMs + 1200 && ms < 3000; ms += 200) {
      ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
      Event e = WaitFor(stream.Get(), MEMediaSample);
      ASSERT_EQ(e.type, MEMediaSample);
      EXPECT_EQ(SampleBytes(e.Object<IMFSample>(IID_IMFSample).Get()), AnnexB(ms, ms % 1000 == 0)) << ms << " ms";
    }
  }
}

}  // namespace
}  // namespace source_test
