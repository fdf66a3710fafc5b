// The element cursor: an element's header (ID, size, where it lies) and the moves over the
// EBML tree. All elements over one file object share its position: reading through one moves
// it for all. A child points to its parent, so a parent must outlive its children.
#pragma once

#include <cstdint>
#include <memory>

#include "mkv/ebml/mkvvar.h"

class CMkvFile;

class CMkvElement {
 public:
  // The whole-file element: no ID, the data's length as size, at offset 0.
  explicit CMkvElement(CMkvFile* wholeFile);
  CMkvElement(CMkvElement* parentElement, CMkvFile* fileObject);
  // A copy has the same parent, file, ID, size and positions, the values marked set.
  CMkvElement(const CMkvElement& other);
  CMkvElement& operator=(const CMkvElement& other);

  // The first child (id 0) or the child with that ID, as a new element; null when there is
  // none or its header cannot be read (inside the Segment a damaged first header is skipped by
  // resynchronisation). Inside the Segment a seek index entry decides alone where the child
  // is; elsewhere `scan` walks the siblings, without it only the first child can match.
  std::unique_ptr<CMkvElement> FindChild(uint32_t wantedId, bool scan);
  // Moves to the next element of the same parent (with `sameIdOnly`, the next with this ID).
  bool NextSibling(bool sameIdOnly);
  // After an unreadable header inside the Segment: scans forward for the next level-1 element.
  bool Resync();
  // The absolute position of the first seek index entry for `wantedId` at or beyond `minPos`;
  // 0 when none applies.
  uint64_t LookupSeekPosition(uint32_t wantedId, uint64_t minPos) const;

  // Reads a header at the file's position: sets headerPos, parses id and size, sets dataPos.
  // Returns false when the header is unreadable.
  bool ReadHeader();
  // The first byte behind the payload.
  uint64_t End() const { return dataPos + size.value; }

  CMkvElement* parent = nullptr;  // not owned; null for the whole-file element
  CMkvFile* file = nullptr;       // not owned
  CMkvID id;
  CMkvLength size;
  uint64_t headerPos = 0;
  uint64_t dataPos = 0;
};
