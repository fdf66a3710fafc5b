// mkvsource: opens a Matroska/WebM file through the media source and reports what a player sees.
#include <cstdio>
#include <string>
#include <vector>

#include "args.h"
#include "commands.h"
#include "host.h"
#include "hresult_text.h"

int main(int argc, char** argv) {
  using namespace mkvtool;
  // The program's own name is left out, so the parser sees only the user's arguments.
  const std::vector<const char*> args(argv + 1, argv + argc);
  Options options;
  std::string error;
  if (!ParseArguments(args, options, error)) {
    std::fprintf(stderr, "mkvsource: %s\n", error.c_str());
    return kExitUsage;
  }
  // Answered before StartPlatform, so the usage text can be had even where Media Foundation does
  // not start.
  if (options.command == Command::Help) {
    std::fputs(UsageText().c_str(), stdout);
    return kExitSuccess;
  }
  const HRESULT hr = StartPlatform();
  if (FAILED(hr)) {
    std::fprintf(stderr, "mkvsource: cannot start Media Foundation: %s\n", DescribeHResult(hr).c_str());
    return kExitFailure;
  }
  // Stays a failure unless a command below replaces it with its own status.
  int status = kExitFailure;
  switch (options.command) {
    case Command::Info:
      status = RunInfo(options);
      break;
    case Command::Samples:
      status = RunSamples(options);
      break;
    case Command::Seek:
      status = RunSeek(options);
      break;
    case Command::Decoders:
      status = RunDecoders(options);
      break;
    case Command::Help:
      break;
  }
  // Reached whatever status the command gave, so each successful StartPlatform is matched by one
  // stop.
  StopPlatform();
  return status;
}
