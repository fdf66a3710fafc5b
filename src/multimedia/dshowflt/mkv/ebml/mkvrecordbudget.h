// The bound on the memory that the parsed records of one file may hold. Every record appended
// to a list of the segment (seek entries, tracks and their content encodings, cue points and
// their positions and references, attachments, chapters and their displays) is charged its size
// and the list's own overhead; once the budget is spent, further records are not made and their
// elements are skipped like unknown ones, so a small file of many tiny elements cannot make the
// reader allocate many times its own size. Strings and byte arrays are not charged: each holds
// no more than the bytes the file gives it.
//
// The budget is 16 bytes of records per byte of data, at least 16 MiB (what any real file's
// headers need many times over) and at most 256 MiB (a bound a 32-bit process can afford).
#pragma once

#include <algorithm>
#include <cstdint>

class CMkvRecordBudget {
 public:
  static constexpr uint64_t kBytesPerDataByte = 16;
  static constexpr uint64_t kMinimum = 16ull << 20;
  static constexpr uint64_t kMaximum = 256ull << 20;
  // What a list spends on one record beyond the record itself (its node's links and the heap's
  // bookkeeping).
  static constexpr uint64_t kRecordOverhead = 32;

  // The budget of a file whose data is `length` bytes long.
  static CMkvRecordBudget ForDataLength(uint64_t length) {
    const uint64_t scaled = length > kMaximum / kBytesPerDataByte ? kMaximum : length * kBytesPerDataByte;
    return CMkvRecordBudget(std::clamp(scaled, kMinimum, kMaximum));
  }

  CMkvRecordBudget() : CMkvRecordBudget(kMinimum) {}
  explicit CMkvRecordBudget(uint64_t bytes) : m_left(bytes) {}

  // Charges one record of `recordSize` bytes; false, and nothing charged, when it does not fit.
  bool Take(uint64_t recordSize) {
    const uint64_t cost = recordSize + kRecordOverhead;
    if (cost > m_left) {
      m_exhausted = true;
      return false;
    }
    m_left -= cost;
    return true;
  }

  uint64_t left() const { return m_left; }
  // Whether a record has been refused.
  bool exhausted() const { return m_exhausted; }

 private:
  uint64_t m_left;
  bool m_exhausted = false;
};
