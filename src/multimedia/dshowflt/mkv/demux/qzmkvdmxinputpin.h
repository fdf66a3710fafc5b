// CQzMkvDmxInputPin: the core's hold on the file. It owns the file root, and with it every parsed
// record of the segment that the outputs point into.
#pragma once

#include "mkv/ebml/mkvfile.h"
#include "platform/win32.h"

class CQzMkvDmxCore;

class CQzMkvDmxInputPin {
 public:
  explicit CQzMkvDmxInputPin(CQzMkvDmxCore* owningCore) : core(owningCore) {}
  virtual ~CQzMkvDmxInputPin() { DeleteRoot(); }
  CQzMkvDmxInputPin(const CQzMkvDmxInputPin&) = delete;
  CQzMkvDmxInputPin& operator=(const CQzMkvDmxInputPin&) = delete;

  // Opens the file over `reader` (the root takes its own reference), indexes its clusters when it
  // has no Cues, and creates the core's outputs. A root that fails to open is deleted; after a
  // later failure it stays, for Close to release.
  HRESULT Open(IAsyncReader* reader);

  // For a file without Cues: one cue point per cluster, for the index track. E_UNEXPECTED
  // without a Segment or a Cluster.
  HRESULT BuildClusterIndex();

  void DeleteRoot() {
    delete root;
    root = nullptr;
  }

  CMkvFileRoot* root = nullptr;  // owned
  CQzMkvDmxCore* core = nullptr;  // not owned
};
