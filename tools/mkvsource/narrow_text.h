// Text the platform gives as UTF-16 (names, paths, registry values), made UTF-8 for the tool's output.
#pragma once

#include <string>

#include "platform/win32.h"

namespace mkvtool {

// The zero-terminated `wide` as UTF-8; empty when it is empty or cannot be converted.
std::string Narrow(const WCHAR* wide);

}  // namespace mkvtool
