/*
 * Writes the results of the `info` and `seek` commands to a FILE the caller passes in and does not
 * close it. The two info printers walk the same MediaDescription: the text form prints a
 * placeholder for a missing value, while the JSON form writes null for a missing duration and
 * leaves out missing stream properties. Strings that go into JSON pass through one quoting helper.
 * The seek printer works alone and writes key=value lines.
 */
#include "reports.h"

#include <cinttypes>

#include "type_names.h"

namespace mkvtool {
namespace {

// Returns the text with its surrounding quotes, so callers must not add their own. Bytes from 0x80
// up pass through unchanged, which keeps UTF-8 sequences whole. The loop variable is unsigned
// because a signed char would make those bytes negative and send them into the control-character
// branch.
std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          quoted += escaped;
        } else {
          quoted += static_cast<char>(c);
        }
    }
  }
  return quoted + "\"";
}

// Shows seconds for people and the exact tick count beside them: 15000000 gives "1.500 s (15000000
// x 100 ns)". A duration of zero is still printed as a number; just an unset one is "unknown".
std::string Duration(const MediaDescription& d) {
  if (!d.duration) return "unknown";
  char text[48];
  std::snprintf(text, sizeof text, "%.3f s (%" PRIu64 " x 100 ns)", static_cast<double>(*d.duration) / 1e7,
                static_cast<uint64_t>(*d.duration));
  return text;
}

}  // namespace

void PrintInfoText(const std::string& file, const MediaDescription& d, std::FILE* out) {
  std::fprintf(out, "file: %s\n", file.c_str());
  std::fprintf(out, "source: %s\n", d.createdBy.c_str());
  std::fprintf(out, "duration: %s\n", Duration(d).c_str());
  std::fprintf(out, "characteristics: 0x%X (%s)\n", static_cast<unsigned>(d.characteristics),
               d.CharacteristicsInWords().c_str());
  std::fprintf(out, "streams: %zu\n", d.streams.size());
  for (const StreamDescription& s : d.streams) {
    std::fprintf(out, "  stream %u: track %u, %s, %s %s, %s\n", static_cast<unsigned>(s.index),
                 static_cast<unsigned>(s.track), MajorTypeName(s.majorType).c_str(), SubtypeName(s.subtype).c_str(),
                 GuidText(s.subtype).c_str(), s.selected ? "selected" : "not selected");
    std::fprintf(out, "    %s\n", s.FormatInWords().c_str());
    // The name is quoted and escaped even in this text report, so a line break inside it cannot
    // split the line. The temporary string behind c_str() lives until the whole call ends.
    std::fprintf(out, "    language: %s, name: %s, default: %s, forced: %s\n",
                 s.language.empty() ? "-" : s.language.c_str(), s.name.empty() ? "-" : JsonString(s.name).c_str(),
                 s.trackDefault ? "yes" : "no", s.trackForced ? "yes" : "no");
  }
}

void PrintInfoJson(const std::string& file, const MediaDescription& d, std::FILE* out) {
  std::fprintf(out, "{\n  \"file\": %s,\n  \"source\": %s,\n", JsonString(file).c_str(),
               JsonString(d.createdBy).c_str());
  // Both duration keys appear in either case, so a reader can rely on them. Seven decimals show a
  // single 100 ns tick as 0.0000001.
  if (d.duration)
    std::fprintf(out, "  \"duration\": %" PRIu64 ",\n  \"duration_seconds\": %.7f,\n",
                 static_cast<uint64_t>(*d.duration), static_cast<double>(*d.duration) / 1e7);
  else
    std::fprintf(out, "  \"duration\": null,\n  \"duration_seconds\": null,\n");
  std::fprintf(out, "  \"characteristics\": %u,\n  \"characteristics_words\": %s,\n  \"streams\": [",
               static_cast<unsigned>(d.characteristics), JsonString(d.CharacteristicsInWords()).c_str());
  for (size_t i = 0; i < d.streams.size(); ++i) {
    const StreamDescription& s = d.streams[i];
    // The comma goes before each element but the first, so none trails the last one. The object
    // opened here stays open until the description is written at the end of the loop body.
    std::fprintf(out,
                 "%s\n    {\"index\": %u, \"track\": %u, \"major_type\": %s, \"subtype\": %s, \"subtype_guid\": %s",
                 i ? "," : "", static_cast<unsigned>(s.index), static_cast<unsigned>(s.track),
                 JsonString(MajorTypeName(s.majorType)).c_str(), JsonString(SubtypeName(s.subtype)).c_str(),
                 JsonString(GuidText(s.subtype)).c_str());
    std::fprintf(out, ", \"selected\": %s, \"codec\": %s, \"media_types\": %u", s.selected ? "true" : "false",
                 JsonString(s.codec).c_str(), static_cast<unsigned>(s.mediaTypeCount));
    // These tests ask whether a value is present, not whether it is nonzero. Width and height are
    // written as a pair or not at all.
    if (s.width && s.height) std::fprintf(out, ", \"width\": %u, \"height\": %u", *s.width, *s.height);
    // The rate stays a fraction, so 24000/1001 is written as [24000, 1001] without rounding.
    if (s.frameRateNumerator && s.frameRateDenominator)
      std::fprintf(out, ", \"frame_rate\": [%u, %u]", *s.frameRateNumerator, *s.frameRateDenominator);
    if (s.channels) std::fprintf(out, ", \"channels\": %u", *s.channels);
    if (s.sampleRate) std::fprintf(out, ", \"sample_rate\": %u", *s.sampleRate);
    if (s.bitsPerSample) std::fprintf(out, ", \"bits_per_sample\": %u", *s.bitsPerSample);
    if (!s.language.empty()) std::fprintf(out, ", \"language\": %s", JsonString(s.language).c_str());
    if (!s.name.empty()) std::fprintf(out, ", \"name\": %s", JsonString(s.name).c_str());
    std::fprintf(out, ", \"default\": %s, \"forced\": %s", s.trackDefault ? "true" : "false",
                 s.trackForced ? "true" : "false");
    std::fprintf(out, ", \"description\": %s}", JsonString(s.FormatInWords()).c_str());
  }
  std::fprintf(out, "\n  ]\n}\n");
}

// Prints one line for the seek and one for each entry of `streams`, in the order they are stored.
void PrintSeekOutcome(const SeekOutcome& o, std::FILE* out) {
  std::fprintf(out, "seek target=%" PRId64, static_cast<int64_t>(o.target));
  if (o.reached)
    std::fprintf(out, " reached=%" PRId64, static_cast<int64_t>(*o.reached));
  else
    std::fprintf(out, " reached=-");
  std::fprintf(out, " took_ms=%.3f\n", o.tookMs);
  for (const SeekOutcome::FirstSample& f : o.streams) {
    std::fprintf(out, "  stream=%u track=%u", static_cast<unsigned>(f.stream), static_cast<unsigned>(f.track));
    // The "end" branch finishes its line, while the other two leave it open for the size and
    // checksum below. A new branch has to keep to this split, or lines run together or break in
    // two.
    if (!f.sample)
      std::fprintf(out, " end\n");
    else if (!f.sample->time)
      std::fprintf(out, " time=- key=%d", f.sample->key ? 1 : 0);
    else
      std::fprintf(out, " time=%" PRId64 " key=%d", static_cast<int64_t>(*f.sample->time), f.sample->key ? 1 : 0);
    if (f.sample)
      std::fprintf(out, " size=%u crc32=%08" PRIx32 "\n", static_cast<unsigned>(f.sample->size), f.sample->crc32);
  }
  // Pushes the lines out at once, so a program reading them through a pipe sees this seek without
  // waiting for the buffer to fill.
  std::fflush(out);
}

}  // namespace mkvtool
