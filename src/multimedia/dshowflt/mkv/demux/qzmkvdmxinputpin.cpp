#include "mkv/demux/qzmkvdmxinputpin.h"

#include <memory>
#include <new>

#include "mkv/demux/mkvcluster.h"
#include "mkv/demux/mkvreadingstate.h"
#include "mkv/demux/mkvindextrack.h"
#include "mkv/demux/qzmkvdmxcore.h"
#include "mkv/ebml/mkvelement.h"
#include "mkv/ebml/mkvids.h"

HRESULT CQzMkvDmxInputPin::Open(IAsyncReader* reader) {
  if (!reader) return E_POINTER;
  DeleteRoot();
  root = new (std::nothrow) CMkvFileRoot(reader, true);
  if (!root) return E_OUTOFMEMORY;
  HRESULT hr = root->Open();
  if (FAILED(hr)) {
    DeleteRoot();
    return hr;
  }
  hr = BuildClusterIndex();
  if (FAILED(hr)) return hr;
  hr = core->CreateOutputs();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CQzMkvDmxInputPin::BuildClusterIndex() {
  if (!root) return E_UNEXPECTED;
  CMkvSegment* segment = root->GetSegment();
  if (!root->IsFullParse() || !segment->cues.empty()) return S_OK;

  // A walk over the clusters as an output makes it, with a cursor of its own.
  CMkvReadingState walk;
  HRESULT hr = walk.Init(root, kNoTrackNumber, nullptr);
  if (FAILED(hr)) return hr;

  const uint64_t indexTrack = ChooseIndexTrack(*segment);

  CMkvCues index;
  try {
    do {
      CMkvCluster info;
      ReadClusterTimecode(info, walk.cluster.get());

      // The index is charged to the file's record budget like the file's own cues: beyond it no
      // further cluster is indexed.
      constexpr uint64_t kIndexEntry =
          sizeof(CMkvCuePoint) + sizeof(CMkvCueTrackPositions) + CMkvRecordBudget::kRecordOverhead;
      if (!segment->recordBudget.Take(kIndexEntry)) continue;
      CMkvCuePoint& point = index.points.emplace_back();
      point.CueTime.SetDefault(info.Timecode.value);
      CMkvCueTrackPositions& position = point.trackPositions.emplace_back();
      position.CueTrack.SetDefault(indexTrack);
      position.CueClusterPosition.SetDefault(walk.cluster->headerPos - segment->dataPos);
    } while (walk.NextCluster());
    segment->cues.push_back(std::move(index));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
