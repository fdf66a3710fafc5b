/*
 * Undoes a track's content encoding on a buffer as far as header stripping goes: the first
 * encoding of type 0 or 1 in scope, from the highest order down, settles the result.
 */
#include "mkv/ebml/mkvtrack.h"

#include <algorithm>
#include <vector>

bool CMkvTrackEntry::ApplyContentEncodings(CMkvByteArray& buffer, uint64_t scopeMask) const {
  if (ContentEncodings.empty()) return true;

  // Highest order first; among equal orders the later one in the file comes first.
  std::vector<const CMkvContentEncoding*> ordered;
  ordered.reserve(ContentEncodings.size());
  for (const CMkvContentEncoding& encoding : ContentEncodings) ordered.push_back(&encoding);
  // Sorted ascending but walked backwards, so orders 0, 1, 1 are visited as second 1, first 1,
  // then 0.
  std::stable_sort(ordered.begin(), ordered.end(), [](const CMkvContentEncoding* a, const CMkvContentEncoding* b) {
    return a->ContentEncodingOrder.value < b->ContentEncodingOrder.value;
  });

  for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
    const CMkvContentEncoding& encoding = **it;
    // Scope is a bit mask: 3 covers both frames and private data.
    if ((encoding.ContentEncodingScope.value & scopeMask) == 0) continue;
    const uint64_t type = encoding.ContentEncodingType.value;
    if (type == 0) {
      constexpr uint64_t kHeaderStripping = 3;
      if (encoding.ContentCompAlgo.value == kHeaderStripping && !encoding.ContentCompSettings.empty())
        buffer.Prepend(encoding.ContentCompSettings.span());
      return false;
    }
    if (type == 1) return false;
  }
  return true;
}
