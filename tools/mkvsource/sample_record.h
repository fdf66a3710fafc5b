// One delivered sample as the tool reports it, and the interface the output formats implement.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/win32.h"

namespace mkvtool {

struct SampleRecord {
  DWORD stream = 0;                        // index in the presentation descriptor
  DWORD track = 0;                         // stream identifier
  std::optional<LONGLONG> time, duration;  // 100 ns, when the sample has them
  DWORD size = 0;                          // total bytes of all buffers
  bool key = false;                        // MFSampleExtension_CleanPoint
  bool discontinuity = false;
  uint32_t crc32 = 0;  // over the buffers' bytes in order
};

// Reads time, duration, flags, size and CRC-32 from a sample.
HRESULT ReadSample(IMFSample* sample, SampleRecord& record);

class SampleSink {
 public:
  virtual ~SampleSink() = default;
  virtual void OnSample(const SampleRecord& sample) = 0;
};

}  // namespace mkvtool
