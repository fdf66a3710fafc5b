// Typed EBML element values. Every parsed record is built from these: a value and a flag that
// tells a present (or defaulted) value from an absent one. A value never buffers data of its
// own; it reads through an element cursor whose file stands at the element's payload.
#pragma once

#include <cstdint>

#include "platform/win32.h"

class CMkvElement;

// The base of every value. `D` is the derived class. A value built with a default (the record
// constructors give the Matroska defaults) holds it until an element gives another value. An
// element that gives none (a coding this reader does not take, or a read that comes back short)
// fails: a value with a default keeps what it holds, one without is left unset. An empty payload
// of an integer or a float stands for the default (the value is left as it is), or without one
// for 0, as EBML defines them.
template <class T, class D>
class CMkvVar {
 public:
  T value{};
  bool isSet = false;

  // Reads the value at the element's file position (the payload start) and advances it.
  // S_OK; E_FAIL for a coding this reader does not accept or a short read; a read failure
  // passed through.
  virtual HRESULT Parse(CMkvElement& element) = 0;

  // Assigns a value: it counts as set.
  void SetDefault(T defaultValue) {
    value = defaultValue;
    isSet = true;
  }

 protected:
  CMkvVar() = default;
  explicit CMkvVar(T defaultValue) : value(defaultValue), isSet(true), m_hasDefault(true) {}
  CMkvVar(const CMkvVar&) = default;
  CMkvVar& operator=(const CMkvVar&) = default;
  ~CMkvVar() = default;  // held by value in records, never deleted through the base

  // After an element that gave no value.
  void TakeNoValue() {
    if (m_hasDefault) return;
    value = T{};
    isSet = false;
  }
  // After an empty payload.
  void TakeEmptyPayload() {
    if (!m_hasDefault) value = T{};
    isSet = true;
  }

 private:
  bool m_hasDefault = false;  // next to isSet: no record grows by it
};

// An element ID, 1 to 4 bytes, with its length marker kept (0x1A45DFA3, 0xD7, ...).
class CMkvID : public CMkvVar<uint32_t, CMkvID> {
 public:
  CMkvID() = default;
  explicit CMkvID(uint32_t defaultValue) : CMkvVar(defaultValue) {}
  HRESULT Parse(CMkvElement& element) override;
};

// A data size, 1 to 8 bytes, marker removed. The all-ones coding (unknown size) becomes the
// number of bytes from behind the size field to the end of the data.
class CMkvLength : public CMkvVar<uint64_t, CMkvLength> {
 public:
  bool isSigned = false;  // read as an EBML signed integer (CMkvSignedLength)

  CMkvLength() = default;
  explicit CMkvLength(uint64_t defaultValue) : CMkvVar(defaultValue) {}
  HRESULT Parse(CMkvElement& element) override;
};

// The size coding read as a signed integer (lace size differences): `value` holds the 64-bit
// two's complement of the result; SignedValue() gives it as a signed number.
class CMkvSignedLength : public CMkvLength {
 public:
  CMkvSignedLength() { isSigned = true; }
  int64_t SignedValue() const { return static_cast<int64_t>(value); }
};

// The whole payload as a big-endian unsigned integer; a payload longer than 8 bytes keeps its
// last 8 bytes; an empty one is the default (or 0).
class CMkvUInt : public CMkvVar<uint64_t, CMkvUInt> {
 public:
  CMkvUInt() = default;
  explicit CMkvUInt(uint64_t defaultValue) : CMkvVar(defaultValue) {}
  HRESULT Parse(CMkvElement& element) override;
};

// The whole payload as a big-endian two's-complement integer, sign-extended; a payload longer
// than 8 bytes keeps its last 8 bytes; an empty one is the default (or 0).
class CMkvInt : public CMkvVar<int64_t, CMkvInt> {
 public:
  CMkvInt() = default;
  explicit CMkvInt(int64_t defaultValue) : CMkvVar(defaultValue) {}
  HRESULT Parse(CMkvElement& element) override;
};

// An IEEE 754 single (4-byte payload, widened) or double (8-byte payload); an empty payload is
// the default (or 0.0); any other size is no float (E_FAIL, the default kept).
class CMkvFloat : public CMkvVar<double, CMkvFloat> {
 public:
  CMkvFloat() = default;
  explicit CMkvFloat(double defaultValue) : CMkvVar(defaultValue) {}
  HRESULT Parse(CMkvElement& element) override;
};

// Exactly one byte at the file position, whatever the payload size (a block's flags).
class CMkvByte : public CMkvVar<uint8_t, CMkvByte> {
 public:
  CMkvByte() = default;
  HRESULT Parse(CMkvElement& element) override;
};

// Exactly two bytes, big-endian signed, whatever the payload size (a block's relative time).
class CMkvShort : public CMkvVar<int16_t, CMkvShort> {
 public:
  CMkvShort() = default;
  HRESULT Parse(CMkvElement& element) override;
};
