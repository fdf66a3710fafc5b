/*
 * Manages ownership of a media type's format block and its pUnk reference. A nonzero cbFormat
 * marks an owned block: freeing tests the size, not the pointer, so both fields have to change
 * together. Assignment frees the old value before copying over it, and the allocation calls share
 * one replacement routine that differs only in whether old bytes are carried over.
 */
#include "mkv/mediatypes/mediatype.h"

#include <algorithm>
#include <cstring>

GUID FourccGuid(DWORD code) {
  GUID guid = {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  return guid;
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  *target = *source;
  if (source->cbFormat != 0) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
    if (!target->pbFormat) {
      target->cbFormat = 0;
    } else if (source->pbFormat) {
      std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
      std::memset(target->pbFormat, 0, source->cbFormat);
    }
  }
  // Runs even after a failed block allocation, because the struct copy has already duplicated the
  // pointer and the target will release it later.
  if (target->pUnk) target->pUnk->AddRef();
  return source->cbFormat != 0 && target->cbFormat == 0 ? E_OUTOFMEMORY : S_OK;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other) {
  if (&other == static_cast<AM_MEDIA_TYPE*>(this)) return *this;
  FreeMediaType();
  CopyMediaType(this, &other);  // a failed block copy leaves cbFormat 0, as documented
  return *this;
}

void CMediaType::InitMediaType() {
  std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
  bFixedSizeSamples = TRUE;
  lSampleSize = 1;
}

void CMediaType::FreeFormat() {
  if (cbFormat != 0) {
    CoTaskMemFree(pbFormat);
    cbFormat = 0;
    pbFormat = nullptr;
  }
}

void CMediaType::FreeMediaType() {
  FreeFormat();
  if (pUnk) {
    pUnk->Release();
    pUnk = nullptr;
  }
}

BYTE* CMediaType::ReplaceFormatBuffer(ULONG length, bool keepContents) {
  if (cbFormat == length && (length == 0 || pbFormat)) return pbFormat;
  if (length == 0) {  // no block at all: cbFormat 0 must never leave an allocation behind
    FreeFormat();
    return nullptr;
  }
  BYTE* fresh = static_cast<BYTE*>(CoTaskMemAlloc(length));
  // Cutting a 100-byte block to 40 can fall back on the old block; cbFormat then stays 100, so it
  // may exceed the requested length.
  if (!fresh) return length <= cbFormat ? pbFormat : nullptr;
  if (keepContents && cbFormat != 0 && pbFormat) std::memcpy(fresh, pbFormat, std::min(cbFormat, length));
  if (cbFormat != 0) CoTaskMemFree(pbFormat);
  cbFormat = length;
  pbFormat = fresh;
  return fresh;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) { return ReplaceFormatBuffer(length, false); }

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) { return ReplaceFormatBuffer(length, true); }

BYTE* CMediaType::AllocZeroedFormat(ULONG length) {
  BYTE* block = AllocFormatBuffer(length);
  // Clearing is needed even without a new allocation, since a same-size request hands back the old
  // block with its old contents.
  if (block && length != 0) std::memset(block, 0, length);
  return block;
}

void CMediaType::SetSampleSize(ULONG size) {
  if (size != 0) {
    lSampleSize = size;
    bFixedSizeSamples = TRUE;
  } else {
    bFixedSizeSamples = FALSE;
  }
}
