#include "mkv/ebml/mkvelement.h"

#include <cstdint>

#include "mkv/ebml/mkvfile.h"
#include "mkv/ebml/mkvids.h"

namespace {

bool IsLevelOneId(uint32_t id) {
  switch (id) {
    case mkvid::SeekHead:
    case mkvid::Info:
    case mkvid::Tracks:
    case mkvid::Cues:
    case mkvid::Attachments:
    case mkvid::Chapters:
    case mkvid::Tags:
    case mkvid::Cluster:
      return true;
    default:
      return false;
  }
}

}  // namespace

CMkvElement::CMkvElement(CMkvFile* wholeFile) : parent(nullptr), file(wholeFile) {
  size.SetDefault(wholeFile ? wholeFile->length : 0);
}

CMkvElement::CMkvElement(CMkvElement* parentElement, CMkvFile* fileObject) : parent(parentElement), file(fileObject) {}

CMkvElement::CMkvElement(const CMkvElement& other)
    : parent(other.parent), file(other.file), headerPos(other.headerPos), dataPos(other.dataPos) {
  id.SetDefault(other.id.value);
  size.SetDefault(other.size.value);
}

CMkvElement& CMkvElement::operator=(const CMkvElement& other) {
  parent = other.parent;
  file = other.file;
  id.SetDefault(other.id.value);
  size.SetDefault(other.size.value);
  headerPos = other.headerPos;
  dataPos = other.dataPos;
  return *this;
}

bool CMkvElement::ReadHeader() {
  headerPos = file->position;
  if (FAILED(id.Parse(*this))) return false;
  if (FAILED(size.Parse(*this))) return false;
  dataPos = file->position;
  return true;
}

std::unique_ptr<CMkvElement> CMkvElement::FindChild(uint32_t wantedId, bool scan) {
  if (size.value == 0) return nullptr;
  file->position = dataPos;
  auto child = std::make_unique<CMkvElement>(this, file);
  // A first child whose header cannot be read counts as absent: its payload position is
  // unknown, so no walk could go on from it. Inside the Segment the scan for the next level-1
  // element stands in for it, as it does for every later child.
  if (!child->ReadHeader() && !child->Resync()) return nullptr;
  if (wantedId == 0) return child;

  if (id.value == mkvid::Segment) {
    // Inside the Segment a seek index entry, when there is one, decides alone.
    uint64_t seekPosition = child->LookupSeekPosition(wantedId, 0);
    if (seekPosition != 0) {
      file->position = seekPosition;
      if (!child->ReadHeader()) return nullptr;
      return child->id.value == wantedId ? std::move(child) : nullptr;
    }
  }
  if (scan) {
    while (child->id.value != wantedId)
      if (!child->NextSibling(false)) break;
  }
  return child->id.value == wantedId ? std::move(child) : nullptr;
}

bool CMkvElement::NextSibling(bool sameIdOnly) {
  if (!parent) return false;
  const uint64_t parentEnd = parent->End();
  const uint32_t oldId = id.value;
  // Each step starts behind the current element's payload, so every call moves forward.
  uint64_t end = End();
  while (end < parentEnd) {
    file->position = end;
    if (!ReadHeader() && !Resync()) return false;
    if (!sameIdOnly || id.value == oldId) return true;
    end = End();
  }
  return false;
}

bool CMkvElement::Resync() {
  if (!parent || parent->id.value != mkvid::Segment) return false;
  file->position = headerPos;
  for (;;) {
    BYTE b = 0;
    if (file->Read(&b, 1) != S_OK) return false;
    if ((b & 0xF0) != 0x10) continue;
    BYTE rest[3] = {};
    if (file->Read(rest, 3) != S_OK) return false;
    const uint32_t candidate =
        (static_cast<uint32_t>(b) << 24) | (static_cast<uint32_t>(rest[0]) << 16) | (rest[1] << 8) | rest[2];
    if (IsLevelOneId(candidate)) break;
    file->position -= 3;  // go on with the byte after the one that started the candidate
  }
  file->position -= 4;
  return ReadHeader();
}

uint64_t CMkvElement::LookupSeekPosition(uint32_t wantedId, uint64_t minPos) const {
  const CMkvSegment* segment = file->GetSegment();
  if (!segment) return 0;
  for (const CMkvSeekHead& seekHead : segment->seekHeads) {
    for (const CMkvSeek& seek : seekHead.seeks) {
      if (seek.SeekID.value != wantedId) continue;
      // A position that would wrap around the 64-bit range points nowhere.
      if (seek.SeekPosition.value > UINT64_MAX - segment->dataPos) continue;
      const uint64_t position = seek.SeekPosition.value + segment->dataPos;
      if (position >= minPos) return position;
    }
  }
  return 0;
}
