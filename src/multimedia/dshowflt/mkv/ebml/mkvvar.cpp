#include "mkv/ebml/mkvvar.h"

#include <cstring>

#include "mkv/ebml/mkvelement.h"
#include "mkv/ebml/mkvfile.h"

namespace {

// Reads one byte: S_OK, or the reader's status (S_FALSE for a short read, or a failure).
HRESULT ReadByte(CMkvFile* file, BYTE& byte) {
  byte = 0;
  return file->Read(&byte, 1);
}

// A read that comes back short (a positive status) gives no byte: the element fails.
HRESULT ReadFailure(HRESULT hr) { return FAILED(hr) ? hr : E_FAIL; }

// Integers keep their last 8 bytes. The bytes in front of those are stepped over rather than
// read one by one; like reading them, stepping past the end of the data fails. `count` is the
// payload size on entry and the bytes left to read on return.
HRESULT SkipToLastEightBytes(CMkvFile* file, uint64_t& count) {
  if (count <= 8) return S_OK;
  uint64_t skip = count - 8;
  count = 8;
  if (file->position >= file->length || skip >= file->length - file->position) {
    file->position = file->length;
    return E_FAIL;
  }
  file->position += skip;
  return S_OK;
}

}  // namespace

HRESULT CMkvID::Parse(CMkvElement& element) {
  value = 0;
  isSet = false;
  BYTE b;
  HRESULT hr = ReadByte(element.file, b);
  if (hr != S_OK) return ReadFailure(hr);
  int n;
  if (b >= 0x80)
    n = 1;
  else if (b >= 0x40)
    n = 2;
  else if (b >= 0x20)
    n = 3;
  else if (b >= 0x10)
    n = 4;
  else
    return E_FAIL;
  uint32_t v = b;  // the marker bit stays: IDs are compared as written
  for (int i = 1; i < n; ++i) {
    hr = ReadByte(element.file, b);
    if (hr != S_OK) return ReadFailure(hr);
    v = (v << 8) | b;
  }
  value = v;
  isSet = true;
  return S_OK;
}

HRESULT CMkvLength::Parse(CMkvElement& element) {
  value = 0;
  isSet = false;
  CMkvFile* file = element.file;
  BYTE b;
  HRESULT hr = ReadByte(file, b);
  if (hr != S_OK) return ReadFailure(hr);
  if (b == 0) return E_FAIL;  // a coding longer than 8 bytes
  int n = 1;
  while ((b & (0x80 >> (n - 1))) == 0) ++n;
  uint64_t v = b & ((0x80u >> (n - 1)) - 1);  // marker removed
  for (int i = 1; i < n; ++i) {
    hr = ReadByte(file, b);
    if (hr != S_OK) return ReadFailure(hr);
    v = (v << 8) | b;
  }
  const uint64_t allOnes = (uint64_t{1} << (7 * n)) - 1;
  if (v == allOnes) {
    // The unknown size: the element reaches to the end of the data.
    v = file->length > file->position ? file->length - file->position : 0;
  }
  if (isSigned) v -= (uint64_t{1} << (7 * n - 1)) - 1;  // the signed bias, also for a replaced value
  value = v;
  isSet = true;
  return S_OK;
}

HRESULT CMkvUInt::Parse(CMkvElement& element) {
  uint64_t count = element.size.value;
  if (count == 0) {
    TakeEmptyPayload();
    return S_OK;
  }
  HRESULT hr = SkipToLastEightBytes(element.file, count);
  uint64_t v = 0;
  for (uint64_t i = 0; SUCCEEDED(hr) && i < count; ++i) {
    BYTE b;
    hr = ReadByte(element.file, b);
    if (hr != S_OK) hr = ReadFailure(hr);
    v = (v << 8) | b;
  }
  if (FAILED(hr)) {
    TakeNoValue();
    return hr;
  }
  value = v;
  isSet = true;
  return S_OK;
}

HRESULT CMkvInt::Parse(CMkvElement& element) {
  uint64_t count = element.size.value;
  if (count == 0) {
    TakeEmptyPayload();
    return S_OK;
  }
  HRESULT hr = SkipToLastEightBytes(element.file, count);
  // The bytes fill the value from its most significant byte down; the arithmetic shift then
  // sign-extends them.
  uint64_t v = 0;
  for (uint64_t i = 0; SUCCEEDED(hr) && i < count; ++i) {
    BYTE b;
    hr = ReadByte(element.file, b);
    if (hr != S_OK) hr = ReadFailure(hr);
    v |= static_cast<uint64_t>(b) << (56 - 8 * i);
  }
  if (FAILED(hr)) {
    TakeNoValue();
    return hr;
  }
  value = static_cast<int64_t>(v) >> ((8 - count) * 8);
  isSet = true;
  return S_OK;
}

HRESULT CMkvFloat::Parse(CMkvElement& element) {
  const uint64_t size = element.size.value;
  if (size == 0) {
    TakeEmptyPayload();
    return S_OK;
  }
  if (size != 4 && size != 8) {
    TakeNoValue();
    return E_FAIL;
  }
  BYTE bytes[8] = {};
  HRESULT hr = element.file->Read(bytes, size);
  if (hr != S_OK) {
    TakeNoValue();
    return ReadFailure(hr);
  }
  uint64_t bits = 0;
  for (uint64_t i = 0; i < size; ++i) bits = (bits << 8) | bytes[i];
  if (size == 4) {
    uint32_t bits32 = static_cast<uint32_t>(bits);
    float f;
    std::memcpy(&f, &bits32, sizeof f);
    value = f;
  } else {
    std::memcpy(&value, &bits, sizeof value);
  }
  isSet = true;
  return S_OK;
}

HRESULT CMkvByte::Parse(CMkvElement& element) {
  value = 0;
  isSet = true;
  BYTE b = 0;
  HRESULT hr = element.file->Read(&b, 1);
  if (hr == S_OK) value = b;
  return hr;
}

HRESULT CMkvShort::Parse(CMkvElement& element) {
  value = 0;
  isSet = true;
  BYTE b[2] = {};
  HRESULT hr = element.file->Read(b, 2);
  if (hr == S_OK) value = static_cast<int16_t>((b[0] << 8) | b[1]);
  return hr;
}
