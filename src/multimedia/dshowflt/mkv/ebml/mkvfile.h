// The file objects: they read bytes at a 64-bit position through the reader interface. The
// root is opened once and owns every parsed record; clones are further cursors over the same
// data, each with its own position, for the outputs that walk the clusters.
#pragma once

#include <cstdint>
#include <utility>

#include "mkv/ebml/mkvpayload.h"
#include "mkv/ebml/mkvsegment.h"
#include "mkv/ebml/mkvvar.h"
#include "platform/win32.h"

class CMkvFileReader {
 public:
  uint64_t position = 0;  // the next byte to read
  uint64_t length = 0;    // total bytes of the data
  IAsyncReader* reader = nullptr;  // one counted reference

  virtual ~CMkvFileReader();

 protected:
  explicit CMkvFileReader(IAsyncReader* source);  // takes a reference
  CMkvFileReader(const CMkvFileReader&) = delete;
  CMkvFileReader& operator=(const CMkvFileReader&) = delete;
};

class CMkvFile : public CMkvFileReader {
 public:
  virtual bool IsFullParse() const = 0;
  virtual CMkvSegment* GetSegment() = 0;
  virtual int64_t GetStartTime() const = 0;  // 100-ns units

  // Reads `count` bytes at `position` into `buffer` and advances `position`. E_FAIL at or
  // beyond the end (also for 0 bytes there); a request past the end delivers the bytes up to
  // the end, leaves `position` = `length` and fails. A status other than S_OK from the reader
  // (S_FALSE for a short read, or a failure) is returned with `position` at the failed chunk.
  // Small reads (the element and block headers, read a byte or a few at a time) are answered
  // from a short stretch of the data read ahead in one reader call; a read-ahead the reader
  // does not deliver in full is dropped and the read asked as it stands, so every answer is that
  // of the plain read.
  HRESULT Read(void* buffer, uint64_t count);

  // The first failure the reader reported since it was last taken (not a short read, not a
  // request past the end): the element walks step over what they cannot read as over damaged
  // data, and whoever walks tells lost data from the end of the data by this.
  HRESULT TakeReadFailure() { return std::exchange(readFailure, S_OK); }

  // False: every read goes to the reader as asked, for tests that check which bytes a parser
  // asks for. A clone takes the root's setting.
  bool readAhead = true;
  // Keeps `failure` as if the reader had reported it, unless an earlier one is kept.
  void NoteReadFailure(HRESULT failure) {
    if (FAILED(failure) && SUCCEEDED(readFailure)) readFailure = failure;
  }

 protected:
  using CMkvFileReader::CMkvFileReader;

 private:
  // The read-ahead: a read of at most kSmallRead bytes that it does not hold refills it with up
  // to kReadAhead bytes from the read's position. Long enough for a block's element and block
  // headers together (at most 23 bytes) and those of the small blocks behind it (audio,
  // subtitles), short enough to cost nothing where reads jump.
  static constexpr uint64_t kSmallRead = 16;
  static constexpr uint64_t kReadAhead = 256;
  HRESULT ReadDirect(BYTE* out, uint64_t count);

  HRESULT readFailure = S_OK;
  uint64_t m_aheadStart = 0;
  uint64_t m_aheadValid = 0;  // bytes held from m_aheadStart; 0 for none
  BYTE m_ahead[kReadAhead];
};

class CMkvFileRoot : public CMkvFile {
 public:
  // Takes a reference on `source` and asks it for the data length (0 when it cannot say).
  CMkvFileRoot(IAsyncReader* source, bool fullParse);
  ~CMkvFileRoot() override;

  // Checks the EBML header and parses the segment's header elements. S_OK when the data opened
  // (possibly without tracks), E_FAIL when it is no Matroska/WebM document, E_OUTOFMEMORY.
  HRESULT Open();

  bool IsFullParse() const override { return fullParse; }
  CMkvSegment* GetSegment() override { return &segment; }
  int64_t GetStartTime() const override { return startTime; }

  int64_t startTime = 0;  // the first cluster's time, 100-ns units
  bool fullParse = false;
  CMkvSegment segment;
  // The EBML header (0x1A45DFA3). Only DocType and DocTypeReadVersion are checked.
  CMkvUInt EBMLVersion;         // 0x4286
  CMkvUInt EBMLReadVersion;     // 0x42F7
  CMkvUInt EBMLMaxIDLength;     // 0x42F2
  CMkvUInt EBMLMaxSizeLength;   // 0x42F3
  CMkvNarrowString DocType;     // 0x4282
  CMkvUInt DocTypeVersion;      // 0x4287
  CMkvUInt DocTypeReadVersion;  // 0x4285
};

// A second cursor over the root's data. The root must outlive it.
class CMkvFileClone : public CMkvFile {
 public:
  explicit CMkvFileClone(CMkvFileRoot* from);

  bool IsFullParse() const override { return root->IsFullParse(); }
  CMkvSegment* GetSegment() override { return root->GetSegment(); }
  int64_t GetStartTime() const override { return root->GetStartTime(); }

  CMkvFileRoot* root;  // not owned
};
