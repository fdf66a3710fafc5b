// The tool's commands. Each returns the process exit status: 0 on success, 1 when the file
// cannot be opened or played (the message names the result code), 2 on a usage error.
#pragma once

#include "args.h"

namespace mkvtool {

enum ExitStatus { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

int RunInfo(const Options& options);
int RunSamples(const Options& options);
int RunSeek(const Options& options);
int RunDecoders(const Options& options);

// The decoders command's work, once decoding is available (decoders_windows.cpp).
int ListDecoders(const Options& options);

}  // namespace mkvtool
