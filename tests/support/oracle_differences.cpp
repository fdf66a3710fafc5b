/*
 * Loads a whole Matroska file into memory and lists a track number and lace index for each frame,
 * in the order the blocks are stored. One header reader steps over the EBML header, into the
 * Segment, then through its clusters to their simple and grouped blocks. An unreadable header at
 * Segment or cluster level ends the walk, and the frames found so far are returned. A separate
 * function rounds an Opus codec delay to whole milliseconds.
 */
#include "support/oracle_differences.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <set>

#include "support/ebml_scan.h"

namespace corpus {

std::vector<FileFrame> FramesInFileOrder(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const ebml_test::Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct Header {
    uint32_t id = 0;
    size_t payload = 0;  // offset of the payload
    uint64_t size = 0;
    bool unknown = false;
  };
  auto readHeader = [&](size_t at, Header& h) {
    if (at >= data.size()) return false;
    int width = 1;
    while (width <= 4 && !(data[at] & (0x80 >> (width - 1)))) ++width;
    if (width > 4 || at + width > data.size()) return false;
    h.id = 0;
    // The length marker bits stay in the ID, so it compares directly with constants: 0x1F starts a
    // four-byte ID, 0xA3 is complete in one.
    for (int i = 0; i < width; ++i) h.id = h.id << 8 | data[at + i];
    auto size = ebml_test::DecodeVint(data, at + width);
    if (!size) return false;
    h.payload = at + width + size->width;
    h.size = size->value;
    h.unknown = size->unknown;
    return true;
  };
  auto laceFrames = [&](size_t payload, size_t end) -> int {
    auto track = ebml_test::DecodeVint(data, payload);
    if (!track) return 0;
    // Two bytes of relative time lie between the track number and the flags.
    const size_t flagsAt = payload + track->width + 2;
    if (flagsAt + 1 >= end) return 1;
    // With lacing, the next byte holds the frame count minus one: 2 means three frames.
    return (data[flagsAt] & 0x06) ? data[flagsAt + 1] + 1 : 1;
  };
  std::vector<FileFrame> order;
  auto record = [&](size_t payload, size_t end) {
    auto track = ebml_test::DecodeVint(data, payload);
    if (!track) return;
    const int frames = laceFrames(payload, end);
    for (int i = 0; i < frames; ++i) order.push_back({static_cast<DWORD>(track->value), i});
  };
  // An element with one of these IDs ends a cluster's children, the only end mark inside a Segment
  // when the cluster's size is unknown.
  const std::set<uint32_t> topLevel{0x1F43B675, 0x1C53BB6B, 0x1254C367, 0x1941A469, 0x1043A770, 0x114D9B74};
  Header ebml, segment;
  if (!readHeader(0, ebml) || !readHeader(ebml.payload + ebml.size, segment)) return order;
  const size_t segmentEnd = segment.unknown ? data.size() : std::min<size_t>(data.size(), segment.payload + segment.size);
  size_t at = segment.payload;
  Header h;
  while (at < segmentEnd && readHeader(at, h)) {
    if (h.id != 0x1F43B675) {
      at = h.payload + h.size;
      continue;
    }
    // A cluster (of any size): its children up to its end or to the next top-level element.
    const size_t clusterEnd = h.unknown ? segmentEnd : std::min<size_t>(segmentEnd, h.payload + h.size);
    size_t child = h.payload;
    Header c;
    while (child < clusterEnd && readHeader(child, c) && !topLevel.count(c.id)) {
      const size_t end = std::min<size_t>(data.size(), c.payload + c.size);
      if (c.id == 0xA3) record(c.payload, end);
      if (c.id == 0xA0) {
        for (size_t g = c.payload; g < end;) {
          Header b;
          if (!readHeader(g, b)) break;
          if (b.id == 0xA1) record(b.payload, std::min<size_t>(end, b.payload + b.size));
          g = b.payload + b.size;
        }
      }
      child = end;
    }
    // Resumes where the children stopped, so a top-level element found there is read again as
    // such.
    at = child;
  }
  return order;
}

// Halves round up: 6500000 ns is 6.5 ms and gives 7.
double OracleOffsetMs(bool opus, uint64_t codecDelayNs) {
  return opus ? std::floor(static_cast<double>(codecDelayNs) / 1e6 + 0.5) : 0.0;
}

}  // namespace corpus
