#include "mkv/ebml/mkvtrack.h"

#include <algorithm>
#include <new>
#include <vector>

#include <zlib.h>

namespace {

// Inflates a zlib stream (zlib format, with its header) in `buffer` into a fresh buffer of at most `maxSize` bytes.
// False for data that is damaged, ends early, or inflates past `maxSize`, and when no memory is
// left; `buffer` is then unchanged.
bool Inflate(CMkvByteArray& buffer, size_t maxSize) {
  if (buffer.size() > UINT32_MAX) return false;  // zlib counts input in 32 bits
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(buffer.data());
  stream.avail_in = static_cast<uInt>(buffer.size());

  // The output grows by doubling, from four times the input, up to one byte beyond the cap: an
  // output that fills that byte too inflates past the cap.
  const size_t limit = std::min<size_t>(maxSize, UINT32_MAX - 1) + 1;
  CMkvByteArray out;
  size_t capacity = std::min(limit, std::max<size_t>(4096, buffer.size() > limit / 4 ? limit : buffer.size() * 4));
  size_t produced = 0;
  int status = Z_OK;
  for (;;) {
    if (FAILED(out.Resize(capacity))) {
      status = Z_MEM_ERROR;
      break;
    }
    stream.next_out = out.data() + produced;
    stream.avail_out = static_cast<uInt>(capacity - produced);
    status = inflate(&stream, Z_NO_FLUSH);
    produced = capacity - stream.avail_out;
    if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR)) break;
    if (stream.avail_out != 0) {  // all input taken, room left, and no end: the data ends early
      status = Z_DATA_ERROR;
      break;
    }
    if (capacity == limit) break;  // full at the cap and still going
    capacity = capacity > limit / 2 ? limit : capacity * 2;
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END || produced > maxSize) return false;
  if (FAILED(out.Resize(produced))) return false;
  buffer = std::move(out);
  return true;
}

// Undoes one encoding on `buffer`. False when it cannot be undone.
bool Undo(const CMkvContentEncoding& encoding, CMkvByteArray& buffer, size_t maxSize) {
  if (!MkvContentEncodingDecodable(encoding)) return false;
  if (encoding.ContentEncodingType.value != 0) return true;  // nothing to undo
  if (encoding.ContentCompAlgo.value == kMkvCompHeaderStripping) {
    if (encoding.ContentCompSettings.empty()) return true;
    if (encoding.ContentCompSettings.size() > maxSize || buffer.size() > maxSize - encoding.ContentCompSettings.size())
      return false;
    return SUCCEEDED(buffer.Prepend(encoding.ContentCompSettings.span()));
  }
  return Inflate(buffer, maxSize);  // zlib
}

}  // namespace

bool MkvContentEncodingDecodable(const CMkvContentEncoding& encoding) {
  switch (encoding.ContentEncodingType.value) {
    case 0: {
      const uint64_t algorithm = encoding.ContentCompAlgo.value;
      return algorithm == kMkvCompZlib || algorithm == kMkvCompHeaderStripping;
    }
    case 1:
      return encoding.ContentEncAlgo.value == 0;
    default:
      return true;
  }
}

bool CMkvTrackEntry::ApplyContentEncodings(CMkvByteArray& buffer, uint64_t scopeMask, size_t maxSize) const {
  if (ContentEncodings.empty()) return true;

  // Highest order first; among equal orders the later one in the file comes first.
  std::vector<const CMkvContentEncoding*> ordered;
  try {
    ordered.reserve(ContentEncodings.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (const CMkvContentEncoding& encoding : ContentEncodings) ordered.push_back(&encoding);
  std::stable_sort(ordered.begin(), ordered.end(), [](const CMkvContentEncoding* a, const CMkvContentEncoding* b) {
    return a->ContentEncodingOrder.value < b->ContentEncodingOrder.value;
  });

  for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
    const CMkvContentEncoding& encoding = **it;
    if ((encoding.ContentEncodingScope.value & scopeMask) == 0) continue;
    if (!Undo(encoding, buffer, maxSize)) return false;
  }
  return true;
}

bool CMkvTrackEntry::ContentDecodable() const {
  if (!codecPrivateDecoded) return false;
  return std::all_of(ContentEncodings.begin(), ContentEncodings.end(), MkvContentEncodingDecodable);
}

void CMkvTrackEntry::DecodeCodecPrivate(size_t maxSize) {
  codecPrivateDecoded = ApplyContentEncodings(CodecPrivate, kMkvScopeCodecPrivate, maxSize);
}

HRESULT CMkvTrackFlags::Parse(Flag flag, CMkvElement& element) {
  CMkvUInt read;
  HRESULT hr = read.Parse(element);
  if (FAILED(hr) || !read.isSet) return hr;  // (an empty payload reads as 0, as for any integer)
  m_set |= flag;
  if (read.value != 0)
    m_values |= flag;
  else
    m_values &= static_cast<uint8_t>(~flag);
  return hr;
}
