// Internal consistency checks of the Media Foundation classes. A failed check is a programming
// error, never bad input: it is written to the trace log with the text of the violated
// condition, and debug builds stop there.
#pragma once

#include <cassert>

#include "common/diag/trace.h"

#define MKV_INVARIANT(condition, text)       \
  do {                                       \
    if (!(condition)) {                      \
      Trace("\nInvariant failed: %s", text); \
      assert((condition) && text);           \
    }                                        \
  } while (0)
