// Segment information and the seek index.
#include "mkv/ebml/mkvids.h"
#include "mkv/ebml/mkvparse.h"

namespace mkvparse {

// Fills the record in place. WalkSegment passes the same record for each Info it meets, so a later
// one replaces just the fields it carries. A child that fails to parse does not stop the others;
// only E_OUTOFMEMORY ends the walk.
HRESULT ParseInfo(CMkvInfo& info, CMkvElement& element) {
  return ForEachChild(element, [&](CMkvElement& child) -> HRESULT {
    switch (child.id.value) {
      case mkvid::SegmentUID: return ReadBytes(info.SegmentUID, child);
      case mkvid::PrevUID: return ReadBytes(info.PrevUID, child);
      case mkvid::NextUID: return ReadBytes(info.NextUID, child);
      case mkvid::SegmentFilename: return ReadUtf8String(info.SegmentFilename, child);
      case mkvid::PrevFilename: return ReadUtf8String(info.PrevFilename, child);
      case mkvid::NextFilename: return ReadUtf8String(info.NextFilename, child);
      // A scale of 0 is refused and the earlier value stays, 1000000 at first. Open multiplies by
      // it: timecode 500 gives 500 * 1000000 / 100 = 5000000 units of 100 ns, half a second.
      case mkvid::TimecodeScale: return ParseInRange(info.TimecodeScale, child, Positive);
      case mkvid::Duration: return info.Duration.Parse(child);
      case mkvid::DateUTC: return info.DateUTC.Parse(child);
      case mkvid::Title: return ReadUtf8String(info.Title, child);
      case mkvid::MuxingApp: return ReadUtf8String(info.MuxingApp, child);
      case mkvid::WritingApp: return ReadUtf8String(info.WritingApp, child);
      default: return S_OK;
    }
  });
}

// Each call adds its own record, so the SeekHeads of a chain gather in file order. Once the record
// budget is spent, the element is skipped with S_OK.
HRESULT ParseSeekHead(CMkvList<CMkvSeekHead>& seekHeads, CMkvElement& element) {
  return AppendRecord(seekHeads, element, [&](CMkvSeekHead& seekHead) {  // listed even when empty
    return ForEachChild(element, [&](CMkvElement& child) -> HRESULT {
      if (child.id.value != mkvid::Seek) return S_OK;
      return AppendRecord(seekHead.seeks, child, [&](CMkvSeek& seek) {  // listed whatever it holds
        return ForEachChild(child, [&](CMkvElement& field) -> HRESULT {
          switch (field.id.value) {
            case mkvid::SeekID: return seek.SeekID.Parse(field);  // the payload is an ID coding
            // Stored as read; WalkSegment checks that adding dataPos cannot overflow before it
            // uses a Tracks entry.
            case mkvid::SeekPosition: return seek.SeekPosition.Parse(field);
            default: return S_OK;
          }
        });
      });
    });
  });
}

}  // namespace mkvparse
