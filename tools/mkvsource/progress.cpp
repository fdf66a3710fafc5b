/*
 * Draws a text progress bar on standard error while handing samples to the next sink. Each sample
 * may advance the latest time seen, and two time limits decide whether the bar is redrawn.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>

namespace mkvtool {
namespace {

constexpr int kBarWidth = 40;
// Short runs show nothing: the bar appears only once a run has taken this long.
constexpr std::chrono::milliseconds kShowAfter{500};
constexpr std::chrono::milliseconds kRedrawEvery{100};

}  // namespace

// Requiring a duration beyond `start` keeps the span positive whenever the bar is enabled, so the
// division in OnSample never meets zero.
ProgressSink::ProgressSink(SampleSink& next, bool enabled, std::optional<LONGLONG> duration, LONGLONG start)
    : m_next(next),
      m_enabled(enabled && duration && *duration > start),
      m_span(duration ? *duration - start : 0),
      m_begin(std::chrono::steady_clock::now()),
      m_lastDraw(m_begin) {}

ProgressSink::~ProgressSink() {
  // Blanks 56 columns, enough for the 49 the bar takes at 100.0%.
  if (m_drawn) std::fprintf(stderr, "\r%*s\r", kBarWidth + 16, "");
}

void ProgressSink::OnSample(const SampleRecord& sample) {
  m_next.OnSample(sample);
  if (!m_enabled) return;
  // Samples can arrive out of time order; the maximum stops the bar moving backwards.
  if (sample.time) m_latest = std::max(m_latest, *sample.time);
  const auto now = std::chrono::steady_clock::now();
  if (now - m_begin < kShowAfter || now - m_lastDraw < kRedrawEvery) return;
  m_lastDraw = now;
  Draw(std::clamp(static_cast<double>(m_latest) / static_cast<double>(m_span), 0.0, 1.0));
}

void ProgressSink::Draw(double fraction) {
  const int filled = static_cast<int>(fraction * kBarWidth);
  char bar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = 0;
  std::fprintf(stderr, "\r[%s] %5.1f%%", bar, fraction * 100.0);
  std::fflush(stderr);
  m_drawn = true;
}

}  // namespace mkvtool
