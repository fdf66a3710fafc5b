// Files built for the demux core's tests, and a core opened over them with a recording source.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "mkv/demux/qzmkvdmxcore.h"
#include "mkv/demux/qzmkvdmxinputpin.h"
#include "mkv/demux/qzmkvdmxoutputpin.h"
#include "mkv/demux/recording_source.h"
#include "support/ebml_builder.h"
#include "support/memory_reader.h"
#include "support/mkv_ids.h"

namespace demux_test {

using ebml_test::Bytes;

struct CueAt {
  uint64_t time;          // ticks
  uint64_t track;
  size_t cluster;         // index into the file's clusters
};

// EBML header and one Segment: the head elements (Info, Tracks, ...), the clusters and, when cue
// points are given, a Cues element behind the clusters whose positions name those clusters.
inline Bytes BuildFile(const std::vector<Bytes>& head, const std::vector<Bytes>& clusters,
                       const std::vector<CueAt>& cues = {}) {
  using namespace ebml_test;
  std::vector<Bytes> children = head;
  std::vector<uint64_t> positions;
  uint64_t offset = 0;
  for (const Bytes& h : head) offset += h.size();
  for (const Bytes& c : clusters) {
    positions.push_back(offset);
    offset += c.size();
    children.push_back(c);
  }
  if (!cues.empty()) {
    std::vector<Bytes> points;
    for (const CueAt& cue : cues)
      points.push_back(Master(ids::CuePoint,
                              {Uint(ids::CueTime, cue.time),
                               Master(ids::CueTrackPositions, {Uint(ids::CueTrack, cue.track),
                                                               Uint(ids::CueClusterPosition,
                                                                    positions.at(cue.cluster))})}));
    children.push_back(Master(ids::Cues, points));
  }
  return Cat({EbmlHeader("matroska"), Segment(children)});
}

inline Bytes Frame(uint8_t tag, size_t size = 4) {
  Bytes b(size, tag);
  return b;
}

// A key or delta SimpleBlock with one frame.
inline Bytes Simple(uint64_t track, int16_t timecode, bool key, const Bytes& frame) {
  using namespace ebml_test;
  return SimpleBlock({track, timecode, key ? kKeyFrame : uint8_t{0}, Lacing::None, {frame}});
}

// A core opened over built bytes, with a recording source that has a stream per track number.
struct OpenedDemux {
  test_support::MemoryReader reader;
  RecordingSource source;
  std::unique_ptr<CQzMkvDmxCore> core;
  HRESULT openResult = E_FAIL;

  explicit OpenedDemux(Bytes file, std::vector<DWORD> tracks = {1, 2, 3, 4})
      : reader(std::move(file)), core(new CQzMkvDmxCore(&source)) {
    for (DWORD t : tracks) source.AddTrack(t);
    openResult = core->GetInputPin()->Open(&reader);
  }

  CQzMkvDmxOutputPin* Output(unsigned track) { return core->FindOutputByTrack(track); }

  // Runs sample requests for the output until its stream is told the end; returns its samples.
  std::vector<DeliveredSample>& Drain(unsigned track) {
    CQzMkvDmxOutputPin* output = Output(track);
    RecordingSource::Track& t = source[track];
    EXPECT_NE(output, nullptr);
    const int ends = t.endOfStreamCount;
    for (int i = 0; output && t.endOfStreamCount == ends && i < 100000; ++i) {
      t.held = 0;
      if (FAILED(core->ServeSampleRequest(output))) break;
    }
    return t.samples;
  }

  // A start at `position`, as the media source makes it: seek, then headers on every output.
  LONGLONG Start(LONGLONG position) {
    EXPECT_EQ(core->SetPositions(&position), S_OK);
    for (int i = 0; i < core->GetOutputCount(); ++i) core->GetOutput(i)->RequestHeaders();
    for (DWORD t : {1u, 2u, 3u, 4u})
      if (auto* rec = source.Find(t)) rec->samples.clear();
    return position;
  }
};

}  // namespace demux_test
