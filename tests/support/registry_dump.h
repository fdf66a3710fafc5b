// Lists a registry subtree as text lines, so a test can compare what registration wrote with
// the layout it expects. Uses only the narrow registry functions: works natively and under Wine.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace test_support {

// One line per value: `<key path> : <value name or (Default)> = <data>`, and one line
// `<key path>` for a key that has neither values nor subkeys. String data is quoted and marked
// " (no terminator)" when it was stored without its terminating zero. Key paths begin with the
// root's short name (HKCR, HKCU, HKLM); lines are in enumeration order. A missing key gives no lines.
std::vector<std::string> DumpRegistry(HKEY root, const std::string& path);

// DumpRegistry of the three whole roots, leaving out empty ones. For the native in-memory
// registry; a real registry is far larger.
std::vector<std::string> DumpAllRoots();

}  // namespace test_support
