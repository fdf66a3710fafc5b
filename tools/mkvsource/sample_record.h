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
  uint32_t crc32 = 0;  // over the buffers' bytes in order (0 when not wanted)
};

// Reads time, duration, flags and size from a sample, and the CRC-32 of its bytes when
// `checksum` is set (an output that prints no checksum saves a pass over every byte).
HRESULT ReadSample(IMFSample* sample, SampleRecord& record, bool checksum = true);

class SampleSink {
 public:
  virtual ~SampleSink() = default;
  virtual void OnSample(const SampleRecord& sample) = 0;
};

}  // namespace mkvtool
