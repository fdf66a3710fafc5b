// What the shared cluster walk must keep: every output gets exactly the samples it gets when it
// is pulled alone (no other output walking the clusters), whichever order the outputs are pulled
// in and however small the cluster cache.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "mkv/demux/qzmkvdmxcore.h"
#include "mkv/demux/qzmkvdmxinputpin.h"
#include "mkv/demux/qzmkvdmxoutputpin.h"
#include "mkv/demux/recording_source.h"

namespace demux_test {

using Delivery = std::map<DWORD, std::vector<DeliveredSample>>;  // per track, in delivery order

// Opens a core over `reader` (not owned), lets `pull` run its requests, and gives what every
// stream received. With `cache`, every output walks through it instead of the core's own.
using PullPlan = std::function<void(CQzMkvDmxCore&, RecordingSource&)>;
inline Delivery Pull(IAsyncReader* reader, const PullPlan& pull, CMkvClusterCache* cache = nullptr) {
  RecordingSource source;
  CQzMkvDmxCore core(&source);
  EXPECT_EQ(core.GetInputPin()->Open(reader), S_OK);
  for (int i = 0; i < core.GetOutputCount(); ++i) {
    source.AddTrack(core.GetOutput(i)->TrackNumber());
    if (cache) core.GetOutput(i)->reading.clusters = cache;
  }
  pull(core, source);
  Delivery out;
  for (int i = 0; i < core.GetOutputCount(); ++i) {
    const DWORD track = core.GetOutput(i)->TrackNumber();
    out[track] = source[track].samples;
  }
  core.Close();
  return out;
}

// Requests for every output in turn, each taking `perTurn[i % size]` requests, until all ended.
inline void PullInTurns(CQzMkvDmxCore& core, RecordingSource& source, const std::vector<int>& perTurn) {
  for (bool any = true; any;) {
    any = false;
    for (int i = 0; i < core.GetOutputCount(); ++i) {
      CQzMkvDmxOutputPin* output = core.GetOutput(i);
      RecordingSource::Track& t = source[output->TrackNumber()];
      t.limit = 1;
      for (int n = 0; n < perTurn[static_cast<size_t>(i) % perTurn.size()] && t.endOfStreamCount == 0; ++n) {
        any = true;
        t.held = 0;
        if (FAILED(core.ServeSampleRequest(output))) return;
      }
    }
  }
}

inline void ExpectSameSamples(const std::vector<DeliveredSample>& got, const std::vector<DeliveredSample>& alone) {
  ASSERT_EQ(got.size(), alone.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("sample " + std::to_string(i));
    ASSERT_EQ(got[i].time, alone[i].time);
    ASSERT_EQ(got[i].duration, alone[i].duration);
    ASSERT_EQ(got[i].cleanPoint, alone[i].cleanPoint);
    ASSERT_EQ(got[i].discontinuity, alone[i].discontinuity);
    ASSERT_EQ(got[i].bytes, alone[i].bytes);
  }
}

// Requests for the output of `track` alone until it ended.
inline PullPlan Alone(DWORD track) {
  return [track](CQzMkvDmxCore& core, RecordingSource& source) {
    CQzMkvDmxOutputPin* output = core.FindOutputByTrack(track);
    for (int n = 0; output && source[track].endOfStreamCount == 0 && n < 10000000; ++n)
      if (FAILED(core.ServeSampleRequest(output))) return;
  };
}

// Every output pulled to its end, one after another in creation order: each walks the clusters
// behind all the outputs pulled before it.
inline PullPlan OneAfterAnother() {
  return [](CQzMkvDmxCore& core, RecordingSource& source) {
    for (int i = 0; i < core.GetOutputCount(); ++i) Alone(core.GetOutput(i)->TrackNumber())(core, source);
  };
}

inline PullPlan InTurns(std::vector<int> perTurn) {
  return [perTurn](CQzMkvDmxCore& core, RecordingSource& source) { PullInTurns(core, source, perTurn); };
}

// Every output's samples from `pull` against the output pulled alone.
inline void ExpectEveryOutputAsAlone(IAsyncReader* reader, const PullPlan& pull, CMkvClusterCache* cache = nullptr) {
  const Delivery together = Pull(reader, pull, cache);
  ASSERT_FALSE(together.empty());
  for (const auto& [track, samples] : together) {
    SCOPED_TRACE("track " + std::to_string(track));
    const Delivery alone = Pull(reader, Alone(track));
    ExpectSameSamples(samples, alone.at(track));
  }
}

}  // namespace demux_test
