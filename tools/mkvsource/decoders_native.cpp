// `mkvsource decoders` natively: this build has no platform decoders (RunDecoders says so first).
#include <cstdio>

#include "commands.h"
#include "host.h"

namespace mkvtool {

int ListDecoders(const Options&) {
  std::string why;
  DecodingAvailable(why);
  std::fprintf(stderr, "mkvsource: %s\n", why.c_str());
  return kExitFailure;
}

}  // namespace mkvtool
