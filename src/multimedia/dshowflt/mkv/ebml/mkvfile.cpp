#include "mkv/ebml/mkvfile.h"

#include <algorithm>
#include <cstring>

namespace {

// The data length as the reader reports it; 0 when it cannot say (every read then fails).
uint64_t AskLength(IAsyncReader* reader) {
  if (!reader) return 0;
  LONGLONG total = 0, available = 0;
  if (FAILED(reader->Length(&total, &available)) || total < 0) return 0;
  return static_cast<uint64_t>(total);
}

}  // namespace

CMkvFileReader::CMkvFileReader(IAsyncReader* source) : reader(source) {
  if (reader) reader->AddRef();
}

CMkvFileReader::~CMkvFileReader() {
  if (reader) reader->Release();
}

HRESULT CMkvFile::Read(void* buffer, uint64_t count) {
  if (position >= length || !reader) return E_FAIL;
  BYTE* out = static_cast<BYTE*>(buffer);
  if (!readAhead || count == 0 || count > kSmallRead || count > length - position) return ReadDirect(out, count);
  if (position < m_aheadStart || position - m_aheadStart + count > m_aheadValid) {
    const uint64_t fill = std::min(kReadAhead, length - position);
    m_aheadValid = 0;
    if (reader->SyncRead(static_cast<LONGLONG>(position), static_cast<LONG>(fill), m_ahead) != S_OK)
      return ReadDirect(out, count);  // proves nothing about the read itself: asked as it stands
    m_aheadStart = position;
    m_aheadValid = fill;
  }
  const BYTE* from = m_ahead + (position - m_aheadStart);
  if (count == 1)
    *out = *from;
  else
    std::memcpy(out, from, count);
  position += count;
  return S_OK;
}

HRESULT CMkvFile::ReadDirect(BYTE* out, uint64_t count) {
  while (count > 0) {
    // One reader call takes at most 0x7FFFFFFF bytes (its length is a LONG).
    uint64_t chunk = std::min<uint64_t>({count, length - position, 0x7FFFFFFF});
    if (chunk == 0) return E_FAIL;  // the request runs past the end of the data
    HRESULT hr = reader->SyncRead(static_cast<LONGLONG>(position), static_cast<LONG>(chunk), out);
    if (hr != S_OK) {
      if (FAILED(hr) && SUCCEEDED(readFailure)) readFailure = hr;
      return hr;
    }
    position += chunk;
    out += chunk;
    count -= chunk;
  }
  return S_OK;
}

CMkvFileRoot::CMkvFileRoot(IAsyncReader* source, bool fullParseFlag) : CMkvFile(source), fullParse(fullParseFlag) {
  length = AskLength(reader);
  segment.recordBudget = CMkvRecordBudget::ForDataLength(length);
}

CMkvFileRoot::~CMkvFileRoot() = default;  // the segment's lists free their records

CMkvFileClone::CMkvFileClone(CMkvFileRoot* from) : CMkvFile(from->reader), root(from) {
  AskLength(reader);  // the root's length is what counts: both cursors see the same data
  position = from->position;
  length = from->length;
  readAhead = from->readAhead;
}
