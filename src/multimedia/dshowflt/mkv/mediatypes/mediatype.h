// CMediaType: a value that owns one AM_MEDIA_TYPE and its format block, and the helpers that
// the codec builders share (four-character subtypes, copying).
#pragma once

#include <cstdint>

#include "platform/win32.h"

// The subtype of a four-character code or a 16-bit wave format tag:
// {code-0000-0010-8000-00AA00389B71}.
GUID FourccGuid(DWORD code);

// The four characters as a code, the first in the lowest byte ("AVC1").
constexpr DWORD FourccFromText(const char (&text)[5]) {
  return static_cast<DWORD>(static_cast<BYTE>(text[0])) | static_cast<DWORD>(static_cast<BYTE>(text[1])) << 8 |
         static_cast<DWORD>(static_cast<BYTE>(text[2])) << 16 | static_cast<DWORD>(static_cast<BYTE>(text[3])) << 24;
}

// Copies every field; a non-empty block is duplicated with CoTaskMemAlloc (on failure the
// target has cbFormat 0 and E_OUTOFMEMORY is returned); pUnk gets a reference. The target's
// previous block is not freed: it is taken to be empty or owned elsewhere.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);

// Layout-compatible with AM_MEDIA_TYPE (no data members of its own, no virtual functions), so
// a CMediaType can be passed wherever an AM_MEDIA_TYPE is expected. It owns its block.
class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType() { InitMediaType(); }
  CMediaType(const CMediaType& other) : CMediaType() { *this = other; }
  explicit CMediaType(const AM_MEDIA_TYPE& other) : CMediaType() { *this = other; }
  ~CMediaType() { FreeMediaType(); }

  // Self-assignment changes nothing. Otherwise the value is freed and becomes a copy; when the
  // block cannot be allocated it ends with every field of the source but no block.
  CMediaType& operator=(const AM_MEDIA_TYPE& other);
  CMediaType& operator=(const CMediaType& other) { return *this = static_cast<const AM_MEDIA_TYPE&>(other); }

  // All zero except bFixedSizeSamples TRUE and lSampleSize 1. Does not free anything.
  void InitMediaType();
  // Frees the block (when cbFormat is not 0) and releases pUnk.
  void FreeMediaType();

  // A block of `length` bytes. The same size keeps the current block and its contents; else a
  // new block (contents undefined) replaces the old one. On allocation failure: the old block
  // when it is at least `length` bytes long (nothing changes), else null. A length of 0 frees
  // the block and returns null.
  BYTE* AllocFormatBuffer(ULONG length);
  // As AllocFormatBuffer, keeping the first min(old, new) bytes of the old block.
  BYTE* ReallocFormatBuffer(ULONG length);
  // AllocFormatBuffer and zero the whole block: what every builder starts from.
  BYTE* AllocZeroedFormat(ULONG length);

  // Exchanges the two values, blocks included; nothing is allocated.
  void Swap(CMediaType& other) {
    AM_MEDIA_TYPE mine = *this;
    static_cast<AM_MEDIA_TYPE&>(*this) = other;
    static_cast<AM_MEDIA_TYPE&>(other) = mine;
  }

  void SetFormatType(const GUID* type) { formattype = *type; }
  // Not 0: fixed-size samples of `size` bytes. 0: variable-size samples, lSampleSize kept.
  void SetSampleSize(ULONG size);

 private:
  void FreeFormat();
  BYTE* ReplaceFormatBuffer(ULONG length, bool keepContents);
};

static_assert(sizeof(CMediaType) == sizeof(AM_MEDIA_TYPE), "CMediaType must stay an AM_MEDIA_TYPE");
