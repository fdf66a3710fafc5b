/*
 * Turns the words of a command line into an Options value, or into one sentence saying what is
 * wrong with them. ParseArguments takes the command first, because that decides which options are
 * accepted, then walks the remaining words once from left to right, and last checks what can only
 * be judged when every word has been seen. The small parsers above it convert single values and
 * report just true or false, so the message naming the option is put together in ParseArguments.
 * UsageText holds the help that describes the same grammar.
 */
#include "args.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace mkvtool {
namespace {

// Accepts text only if strtod consumes it to the last character: "1.5" passes, while "1.5s" stops
// at the 's' and fails. Negative values pass, "inf" and "nan" are parsed by strtod but refused by
// isfinite, and 1e9 itself is already out of range. The output is written even when the result is
// false, so callers must look at the result first.
bool ParseSeconds(std::string_view text, double& seconds) {
  // strtod needs a terminating null, which a string_view does not promise.
  const std::string copy(text);
  char* end = nullptr;
  // strtod sets errno on a range error but never clears it, so a value left by an earlier call
  // would otherwise look like a failure here.
  errno = 0;
  seconds = std::strtod(copy.c_str(), &end);
  // The empty check is needed because strtod leaves end at the start of "", which is also its end,
  // and the text would pass as 0.
  return !copy.empty() && end == copy.c_str() + copy.size() && errno == 0 && std::isfinite(seconds) &&
         std::fabs(seconds) < 1e9;  // far beyond any file, and well within 64-bit 100-ns units
}

// Reads decimal indexes separated by commas, keeping their order and any duplicates. Whether such
// streams exist is not checked here. On failure the list may hold the items read before the bad
// one.
bool ParseStreamList(std::string_view text, std::vector<unsigned>& streams) {
  streams.clear();
  size_t begin = 0;
  // The comparison includes the end so that a trailing comma is noticed: for "0," begin becomes 2,
  // equal to the size, and the empty item there is refused. For "0,2" begin goes 0, 2, 4 and the
  // loop ends with both items read.
  while (begin <= text.size()) {
    size_t comma = text.find(',', begin);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = text.substr(begin, comma - begin);
    // Four digits at most keep the value at or below 9999, so the multiplication below cannot
    // overflow.
    if (item.empty() || item.size() > 4) return false;
    unsigned value = 0;
    for (char c : item) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    streams.push_back(value);
    begin = comma + 1;
  }
  return !streams.empty();
}

// Compares with the names WayName gives, so spelling and messages stay the same. A new Way has to
// be added to this list as well as to that switch. The output is untouched when nothing matches.
bool ParseWay(std::string_view text, Way& way) {
  for (Way w : {Way::Resolver, Way::Handler, Way::Reader})
    if (text == WayName(w)) {
      way = w;
      return true;
    }
  return false;
}

}  // namespace

const char* WayName(Way way) {
  switch (way) {
    case Way::Resolver:
      return "resolver";
    case Way::Handler:
      return "handler";
    case Way::Reader:
      return "reader";
  }
  return "?";
}

// Expects args to begin with the command, not the program name. A false result comes with error
// set, and options may then be partly filled; a true result leaves error as it was.
bool ParseArguments(std::span<const char* const> args, Options& options, std::string& error) {
  options = Options{};
  if (args.empty()) {
    error = "no command given (try --help)";
    return false;
  }
  const std::string_view command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    options.command = Command::Help;
    return true;
  }
  if (command == "info") {
    options.command = Command::Info;
  } else if (command == "samples") {
    options.command = Command::Samples;
  } else if (command == "seek") {
    options.command = Command::Seek;
  } else if (command == "decoders") {
    options.command = Command::Decoders;
  } else {
    error = "unknown command '" + std::string(command) + "' (try --help)";
    return false;
  }

  // Kept apart from options.file because an empty argument also counts as FILE, so an empty name
  // would not tell whether one was given.
  bool haveFile = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Options take their value from the next argument or after '='.
    std::string_view name = arg, inlineValue;
    bool hasInlineValue = false;
    if (arg.starts_with("--")) {
      // Splitting at the first '=' lets the value contain further ones. Words without the leading
      // "--" are not split, so a file named a=b.mkv stays whole.
      const size_t eq = arg.find('=');
      if (eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
        hasInlineValue = true;
      }
    }
    // Fetches the current option's value and, when it is the next word, advances the loop's own
    // index so that word is not parsed again. The word is taken whatever it looks like, which is
    // how "--start -5" yields -5.
    auto value = [&](std::string_view& out) {
      if (hasInlineValue) {
        out = inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) {
        error = "option " + std::string(name) + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string_view v;
    if (name == "--help" || name == "-h") {
      options.command = Command::Help;
      return true;
    } else if (name == "--json" && options.command == Command::Info && !hasInlineValue) {
      // The command is part of the condition in branches like this one, so an option that belongs
      // to another command falls through to the general cases further down.
      options.json = true;
    } else if (name == "--via") {
      if (!value(v)) return false;
      Way way;
      if (!ParseWay(v, way)) {
        error = "--via takes resolver, handler or reader, not '" + std::string(v) + "'";
        return false;
      }
      // Stays unset without --via, which the --decode check after the loop relies on. When the
      // option is repeated, the last one wins.
      options.way = way;
    } else if (name == "--start" && options.command == Command::Samples) {
      if (!value(v)) return false;
      double seconds = 0;
      if (!ParseSeconds(v, seconds)) {
        error = "--start takes a number of seconds, not '" + std::string(v) + "'";
        return false;
      }
      options.start = seconds;
    } else if (name == "--streams" && options.command == Command::Samples) {
      if (!value(v)) return false;
      if (!ParseStreamList(v, options.streams)) {
        error = "--streams takes stream indexes separated by commas (e.g. 0,2), not '" + std::string(v) + "'";
        return false;
      }
    } else if (name == "--decode" && options.command == Command::Samples && !hasInlineValue) {
      options.decode = true;
    } else if (name == "--format" && options.command == Command::Samples) {
      if (!value(v)) return false;
      if (v == "csv") {
        options.format = SampleFormat::Csv;
      } else if (v == "text") {
        options.format = SampleFormat::Text;
      } else if (v == "null") {
        options.format = SampleFormat::Null;
      } else {
        error = "--format takes csv, text or null, not '" + std::string(v) + "'";
        return false;
      }
    } else if (arg.size() > 1 && arg[0] == '-' && !(options.command == Command::Seek && haveFile)) {
      // A lone "-" is not treated as an option and can be FILE. Once seek has its FILE, words with
      // a leading dash skip this branch, so in "seek a.mkv -5" the -5 is read as a target.
      error = "unknown option '" + std::string(arg) + "' for " + std::string(command) + " (try --help)";
      return false;
    } else if (!haveFile) {
      options.file = std::string(arg);
      haveFile = true;
    } else if (options.command == Command::Seek) {
      double seconds = 0;
      if (!ParseSeconds(arg, seconds)) {
        error = "seek targets are numbers of seconds, not '" + std::string(arg) + "'";
        return false;
      }
      // Targets keep the order and the repeats of the command line.
      options.seekTargets.push_back(seconds);
    } else {
      error = "unexpected argument '" + std::string(arg) + "'";
      return false;
    }
  }
  if (!haveFile) {
    error = std::string(command) + ": no FILE given (try --help)";
    return false;
  }
  // Done after the loop so that --decode and --via may come in either order.
  if (options.decode) {
    // Decoding is the Source Reader's work: --decode means --via reader, and no other way.
    if (options.way && *options.way != Way::Reader) {
      error = std::string("--decode decodes through the Source Reader: use --via reader, not --via ") +
              WayName(*options.way);
      return false;
    }
    options.way = Way::Reader;
  }
  if (options.command == Command::Seek && options.seekTargets.empty()) {
    error = "seek: give one or more positions in seconds after FILE";
    return false;
  }
  return true;
}

// The text is a raw string printed as laid out here, beginning right after the opening parenthesis
// to avoid a blank first line. A closing parenthesis directly followed by a double quote would end
// the literal early. Nothing ties it to ParseArguments, so a changed option must be edited in
// both.
std::string UsageText() {
  return R"(usage:
  mkvsource info FILE [--via WAY] [--json]
  mkvsource samples FILE [--via WAY] [--start SECONDS] [--streams LIST] [--format csv|text|null]
  mkvsource seek FILE [--via WAY] SECONDS...
  mkvsource samples FILE --via reader --decode [--start SECONDS] [--streams LIST] [--format csv|text|null]
  mkvsource decoders FILE [--via WAY]
  mkvsource --help

Opens a Matroska or WebM file through the media source's byte stream handler and drives the
source as a player does: presentation descriptor, stream selection, Start, events, RequestSample
per stream, seeks, Stop and Shutdown.

commands:
  info      duration, characteristics and, per stream: index, track number, major type,
            subtype (name and GUID), whether it is selected by default, and its format.
            --json prints the same as one JSON object.
  samples   every sample of the selected streams (all by default), from the start or from
            --start SECONDS. --streams LIST picks stream indexes, e.g. 0,2.
            --format csv (default): the header stream,track,time,duration,size,key,discontinuity,crc32
              and one line per sample: stream index, track number, time and duration in 100-ns
              units, total buffer bytes, CleanPoint and Discontinuity (0/1), CRC-32 (zlib) of the
              sample's bytes as 8 hex digits.
            --format text: the same for people, with a summary per stream.
            --format null: one line samples=N bytes=B seconds=S (wall time from open to the end
              of the presentation).
  seek      for each position in seconds: a seek there, then per stream the first sample handed
            over (its time and key flag) and how long the seek took:
              seek target=T reached=R took_ms=M
                stream=I track=N time=T key=0|1 size=B crc32=C   ("end": no sample left)
            Times are in 100-ns units.
  samples --decode  (Windows) the samples as the platform's decoders give them through the Source
            Reader: video as NV12, audio as PCM; other streams as the source delivers them. The
            columns are those of samples; for NV12 the CRC-32 covers the visible picture only
            (width and height from the output type, the rows at the buffer's stride without their
            padding, then the interleaved chroma rows), as ffmpeg's
            `-pix_fmt nv12 -f framehash -hash CRC32` computes it. Each output type, as it is set
            or changes, goes to standard error as one line:
              decoded: stream=I subtype=NV12 width=W height=H stride=S
              decoded: stream=I subtype=PCM channels=C rate=R bits=B block=A
            A stream no decoder takes fails the run with the reader's result
            (MF_E_TOPO_CODEC_NOT_FOUND: the platform has no decoder for the stream's type).
  decoders  (Windows) per stream: its major type and subtype, the decoder MFTs the platform
            enumerates for them (MFTEnumEx, local, synchronous, asynchronous and hardware MFTs,
            sorted as the platform ranks them), and whether the first one accepts the stream's
            media type (ActivateObject, then SetInputType):
              stream=I track=N major=M subtype=S decoders=K
                decoder: NAME {CLSID}
                first: NAME accepts the type | refuses the type: HRESULT
            (or "no decoder", or "uncompressed: no decoder needed").
            Subtitle streams have no decoder category: "decoders=-".

ways (--via):
  resolver  the platform's source resolver, which finds the registered DLL (Windows; default)
  handler   the byte stream handler's class object: natively the linked-in handler (the
            default there), on Windows mkvsource.dll next to this program
  reader    the platform's Source Reader over the source (Windows)

exit status: 0 on success, 1 when the file cannot be opened or played (or, natively, for decoders
and --decode, which need the platform's Media Foundation), 2 on a usage error.
A progress bar is shown on standard error when it is a terminal.
)";
}

}  // namespace mkvtool
