// The command line: `info`, `samples`, `seek`, `decoders` and `--help`, parsed into Options.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mkvtool {

enum class Command { Help, Info, Samples, Seek, Decoders };

// How the tool reaches the media source.
enum class Way {
  Resolver,  // the platform's source resolver, which finds the DLL through its registration
  Handler,   // our byte stream handler's class object directly
  Reader,    // the platform's Source Reader over the source, pulling the samples
};

enum class SampleFormat { Csv, Text, Null };

struct Options {
  Command command = Command::Help;
  std::string file;
  bool json = false;              // info
  std::optional<Way> way;         // samples, info, seek and decoders; the build's default when absent
  std::optional<double> start;    // samples: seconds
  std::vector<unsigned> streams;  // samples: stream indexes in the presentation descriptor; empty = all
  SampleFormat format = SampleFormat::Csv;
  bool decode = false;  // samples: decoded by the platform's decoders through the Source Reader
  std::vector<double> seekTargets;  // seek: seconds
};

// Fills `options` from the arguments after the program name; on a usage error returns false
// with a one-line message in `error`.
bool ParseArguments(std::span<const char* const> args, Options& options, std::string& error);

const char* WayName(Way way);

// The text of --help.
std::string UsageText();

}  // namespace mkvtool
