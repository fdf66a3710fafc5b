// A progress bar on standard error for long runs on a terminal: it passes every sample on and
// redraws at most ten times a second, from the latest sample time against the duration.
#pragma once

#include <chrono>
#include <optional>

#include "sample_record.h"

namespace mkvtool {

class ProgressSink final : public SampleSink {
 public:
  // `enabled` false makes this a plain pass-through. Times run from `start` to `duration`.
  ProgressSink(SampleSink& next, bool enabled, std::optional<LONGLONG> duration, LONGLONG start);
  ~ProgressSink() override;  // clears the bar

  void OnSample(const SampleRecord& sample) override;

 private:
  void Draw(double fraction);

  SampleSink& m_next;
  bool m_enabled;
  LONGLONG m_span;
  LONGLONG m_latest = 0;
  bool m_drawn = false;
  std::chrono::steady_clock::time_point m_begin, m_lastDraw;
};

}  // namespace mkvtool
