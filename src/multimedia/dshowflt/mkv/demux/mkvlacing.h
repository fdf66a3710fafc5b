// Lacing: how one block's payload is split into frames. A block names its lacing kind in bits 1
// and 2 of its flags byte; the lace header (count byte and sizes) follows the flags byte and the
// frames follow the lace header back to back.
//
// The sizes a file claims are never trusted: a lace whose sizes do not fit the block's payload
// (they add up to more than it holds, a Xiph size runs to its end, a size difference makes a size
// negative, a frame would not fit a byte array) marks the whole block as damaged, and none of its
// frames is delivered.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32.h"

enum class CMkvLacing : BYTE { None = 0, Xiph = 1, Fixed = 2, Ebml = 3 };

inline CMkvLacing LacingOf(BYTE blockFlags) { return static_cast<CMkvLacing>((blockFlags >> 1) & 3); }

// The largest frame a byte array holds: buffers have 32-bit lengths.
constexpr uint64_t kMaxFrameBytes = 0xFFFFFFFFu;

// Where a lace header is read from: the block's payload, from just behind the flags byte. Every
// read stays inside the payload; a read at its end fails.
class CMkvLaceInput {
 public:
  // The next payload byte.
  virtual HRESULT ReadByte(BYTE& value) = 0;
  // An EBML variable-length unsigned integer (the first size of an EBML lace).
  virtual HRESULT ReadSize(uint64_t& value) = 0;
  // An EBML variable-length signed integer (a size difference of an EBML lace).
  virtual HRESULT ReadSizeDifference(int64_t& value) = 0;
  // Payload bytes not read yet.
  virtual uint64_t Remaining() const = 0;

 protected:
  ~CMkvLaceInput() = default;
};

// Reads the lace header of the given kind and gives the frame sizes in lace order; the input then
// stands at the first frame, and the sizes add up to at most its remaining payload (the fixed-size
// lace leaves the bytes that do not divide evenly unread). S_OK; E_FAIL for a damaged lace, with
// `sizes` empty.
HRESULT ReadLaceSizes(CMkvLacing lacing, CMkvLaceInput& input, std::vector<uint64_t>& sizes);
