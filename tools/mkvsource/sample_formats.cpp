/*
 * Provides the output formats for a run of samples: rows of comma-separated values, an aligned
 * table with a summary, or only the totals. The factory at the end picks the writer. It then
 * receives each sample through OnSample and, after the last one, a single Finish with the elapsed
 * time, which writes any summary and flushes. The writers do not close the stream they are given.
 */
#include "sample_formats.h"

#include <cinttypes>
#include <map>

namespace mkvtool {
namespace {

class CsvWriter final : public SampleWriter {
 public:
  // The header row is written on construction, so a run without samples still gives a valid table.
  explicit CsvWriter(std::FILE* out) : m_out(out) {
    std::fputs("stream,track,time,duration,size,key,discontinuity,crc32\n", m_out);
  }
  void OnSample(const SampleRecord& s) override {
    // Both start as empty strings, so an absent time or duration becomes an empty field and the
    // columns stay in place. A signed 64-bit number takes at most 20 characters plus the
    // terminator.
    char time[24] = "", duration[24] = "";
    if (s.time) std::snprintf(time, sizeof time, "%" PRId64, static_cast<int64_t>(*s.time));
    if (s.duration) std::snprintf(duration, sizeof duration, "%" PRId64, static_cast<int64_t>(*s.duration));
    std::fprintf(m_out, "%u,%u,%s,%s,%u,%d,%d,%08" PRIx32 "\n", static_cast<unsigned>(s.stream),
                 static_cast<unsigned>(s.track), time, duration, static_cast<unsigned>(s.size), s.key ? 1 : 0,
                 s.discontinuity ? 1 : 0, s.crc32);
  }
  // The elapsed time is ignored, so the output holds nothing but the header and rows.
  void Finish(std::chrono::duration<double>) override { std::fflush(m_out); }

 private:
  std::FILE* m_out;
};

class NullWriter final : public SampleWriter {
 public:
  explicit NullWriter(std::FILE* out) : m_out(out) {}
  void OnSample(const SampleRecord& s) override {
    ++m_samples;
    m_bytes += s.size;
  }
  void Finish(std::chrono::duration<double> elapsed) override {
    std::fprintf(m_out, "samples=%" PRIu64 " bytes=%" PRIu64 " seconds=%.3f\n", m_samples, m_bytes, elapsed.count());
    std::fflush(m_out);
  }

 private:
  std::FILE* m_out;
  uint64_t m_samples = 0, m_bytes = 0;
};

// Converts 100-ns units to seconds with four decimals: 400000 gives "0.0400". An absent value
// gives "-".
std::string Seconds(std::optional<LONGLONG> units) {
  if (!units) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(*units) / 1e7);
  return text;
}

// One line per sample, then a summary per stream and in total.
class TextWriter final : public SampleWriter {
 public:
  // Keeps a reference to the description, which must therefore outlive the writer.
  TextWriter(const MediaDescription& description, std::FILE* out) : m_description(description), m_out(out) {
    std::fprintf(m_out, "%-6s %-5s %12s %10s %8s %-4s %-4s %s\n", "stream", "track", "time (s)", "dur (s)", "bytes",
                 "key", "disc", "crc32");
  }
  void OnSample(const SampleRecord& s) override {
    std::fprintf(m_out, "%-6u %-5u %12s %10s %8u %-4s %-4s %08" PRIx32 "\n", static_cast<unsigned>(s.stream),
                 static_cast<unsigned>(s.track), Seconds(s.time).c_str(), Seconds(s.duration).c_str(),
                 static_cast<unsigned>(s.size), s.key ? "key" : "", s.discontinuity ? "disc" : "", s.crc32);
    // The first sample of a stream creates its zeroed entry; a stream without samples never
    // appears in the summary.
    Totals& t = m_totals[s.stream];
    t.track = s.track;
    ++t.samples;
    t.bytes += s.size;
    t.keys += s.key ? 1 : 0;
    if (s.time) {
      if (!t.first) t.first = s.time;
      // The end is the greatest time plus duration, not that of the last arrival. After a sample
      // at 400000 lasting 400000 the end is 800000, and a later one at 0 lasting 400000 leaves it
      // there. `first` is the first time to arrive.
      const LONGLONG end = *s.time + s.duration.value_or(0);
      if (!t.last || end > *t.last) t.last = end;
    }
  }
  void Finish(std::chrono::duration<double> elapsed) override {
    std::fprintf(m_out, "\nSummary:\n");
    uint64_t samples = 0, bytes = 0;
    // The map is ordered by stream index, so the summary is too.
    for (const auto& [stream, t] : m_totals) {
      std::string codec;
      // A sample may name a stream the description does not have; its codec is then left blank.
      if (stream < m_description.streams.size()) codec = m_description.streams[stream].codec;
      std::fprintf(
          m_out, "  stream %u (track %u, %s): %" PRIu64 " samples, %" PRIu64 " key, %" PRIu64 " bytes, %s s to %s s\n",
          static_cast<unsigned>(stream), static_cast<unsigned>(t.track), codec.c_str(), t.samples, t.keys, t.bytes,
          Seconds(t.first).c_str(), Seconds(t.last).c_str());
      samples += t.samples;
      bytes += t.bytes;
    }
    std::fprintf(m_out, "  total: %" PRIu64 " samples, %" PRIu64 " bytes in %.3f s\n", samples, bytes, elapsed.count());
    std::fflush(m_out);
  }

 private:
  struct Totals {
    DWORD track = 0;
    uint64_t samples = 0, bytes = 0, keys = 0;
    std::optional<LONGLONG> first, last;
  };
  const MediaDescription& m_description;
  std::FILE* m_out;
  std::map<DWORD, Totals> m_totals;
};

}  // namespace

std::unique_ptr<SampleWriter> MakeSampleWriter(SampleFormat format, const MediaDescription& description,
                                               std::FILE* out) {
  switch (format) {
    case SampleFormat::Csv:
      return std::make_unique<CsvWriter>(out);
    case SampleFormat::Text:
      return std::make_unique<TextWriter>(description, out);
    case SampleFormat::Null:
      return std::make_unique<NullWriter>(out);
  }
  // Reached only for a value outside the listed formats.
  return nullptr;
}

}  // namespace mkvtool
