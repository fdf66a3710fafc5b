// Debugger output for non-Windows hosts: there is no debugger, so the text is kept where tests
// can read it (the newest 1 MiB of it).
#pragma once

#include <string>

#include "platform/posix/types.h"

void OutputDebugStringA(LPCSTR text);

namespace platform {
// Test hook: everything sent to OutputDebugStringA since the last call, in order.
std::string TakeDebugOutput();
}  // namespace platform
