// Attached files. The records only locate the files' bytes; they are read later through a
// file object at dataPos.
#pragma once

#include <cstdint>

#include "mkv/ebml/mkvlist.h"
#include "mkv/ebml/mkvpayload.h"
#include "mkv/ebml/mkvvar.h"

// AttachedFile (0x61A7).
struct CMkvAttachedFile {
  CMkvWideString FileDescription;  // 0x467E
  CMkvWideString FileName;         // 0x466E
  CMkvNarrowString FileMimeType;   // 0x4660
  uint64_t dataPos = 0;            // file offset of the FileData (0x465C) payload
  uint64_t dataSize = 0;           // size of the FileData payload
  CMkvUInt FileUID;                // 0x46AE
};

// Attachments (0x1941A469).
struct CMkvAttachments {
  CMkvList<CMkvAttachedFile> files;
};
