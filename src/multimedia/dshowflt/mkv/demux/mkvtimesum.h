// Sums of times (100-ns units) that wrap instead of overflowing: a damaged file may give any
// 64-bit time, and its sums must stay well defined (absurd, never undefined).
#pragma once

#include <cstdint>

#include "platform/win32.h"

inline LONGLONG TimeSum(LONGLONG a, LONGLONG b) {
  return static_cast<LONGLONG>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
