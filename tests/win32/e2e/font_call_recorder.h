// Records the GDI font calls that a loaded module makes, with their results.
//
// The font installer looks the GDI font functions up at run time with GetProcAddress, so the
// recorder patches that module's import of GetProcAddress: lookups of the four font functions get
// wrappers that call the real function and remember the arguments and the answer. This is how the
// end-to-end checks see whether a removal really succeeded, which the family list alone cannot
// tell on every platform (a removed private font may still enumerate).
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace e2e {

struct FontCall {
  std::string function;  // "AddFontResourceExA", "RemoveFontResourceExA", "AddFontMemResourceEx", ...
  std::string path;      // the file of the *ResourceExA calls
  DWORD flags = 0;       // FR_PRIVATE ...
  INT_PTR result = 0;    // the count, BOOL or handle returned
};

// Patches `module`'s import of kernel32's GetProcAddress (once per process). False with a reason
// when the module has no such import.
bool RecordFontCallsOf(HMODULE module, std::string* whyNot);

// Every font call made since the recorder was installed, in order.
std::vector<FontCall> RecordedFontCalls();

}  // namespace e2e
