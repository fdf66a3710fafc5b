// A player drives one opened media source, as a pipeline would, for the tool's commands. The
// source player talks to IMFMediaSource and its streams itself; on Windows a second kind lets the
// platform's Source Reader do it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "media_description.h"
#include "platform/win32.h"
#include "sample_record.h"

namespace mkvtool {

struct PlayRequest {
  std::optional<LONGLONG> start;  // 100 ns; from the beginning when absent
  std::vector<unsigned> streams;  // indexes in the presentation descriptor; all when empty
  bool checksums = true;          // the CRC-32 of every sample (SampleRecord::crc32)
  // Decoded by the platform (the Source Reader's players only): video as NV12, audio as PCM.
  bool decode = false;
};

struct SeekOutcome {
  LONGLONG target = 0;
  std::optional<LONGLONG> reached;  // the position the source reports, when it reports one
  double tookMs = 0;                // from the seek request to the last stream's first sample
  struct FirstSample {
    DWORD stream = 0, track = 0;
    std::optional<SampleRecord> sample;  // none when the stream ended first
  };
  std::vector<FirstSample> streams;
};

class Player {
 public:
  virtual ~Player() = default;

  // How the source was made: the way and, where it can be told, the class or DLL behind it.
  virtual std::string CreatedBy() const = 0;
  virtual HRESULT Describe(MediaDescription& description) = 0;
  // Plays the chosen streams to the end of the presentation, every sample into `sink`.
  virtual HRESULT Play(const PlayRequest& request, SampleSink& sink) = 0;
  // One seek with every stream selected; may be called again for the next target.
  virtual HRESULT Seek(LONGLONG target, SeekOutcome& outcome) = 0;
  // Stop and Shutdown.
  virtual HRESULT Close() = 0;
};

}  // namespace mkvtool
