// Cues, attachments and chapters.
#include "mkv/ebml/mkvids.h"
#include "mkv/ebml/mkvparse.h"

namespace mkvparse {
namespace {

// Turns the Cues, Attachments and Chapters elements of a segment into lists of records. Each entry
// function appends one record for its element and walks the children; the helpers handle the
// deeper levels the same way, choosing the target field by the child's ID. AppendRecord adds a
// record before its fields are read, so a field that fails to parse leaves the record listed. Only
// E_OUTOFMEMORY, handed up through the nested lambdas, ends a walk. The elements share one file
// position, so an inner walk has to finish before the outer one moves to its next sibling.
HRESULT ParseCueTrackPositions(CMkvCueTrackPositions& positions, CMkvElement& element) {
  return ForEachChild(element, [&](CMkvElement& child) -> HRESULT {
    switch (child.id.value) {
      case mkvid::CueTrack: return positions.CueTrack.Parse(child);
      case mkvid::CueClusterPosition: return positions.CueClusterPosition.Parse(child);
      case mkvid::CueBlockNumber: return positions.CueBlockNumber.Parse(child);
      case mkvid::CueCodecState: return positions.CueCodecState.Parse(child);
      // Each CueReference gets a record of its own, so repeats are kept in file order. A repeated
      // plain field such as CueTrack is parsed into the same member again.
      case mkvid::CueReference:
        return AppendRecord(positions.references, child, [&](CMkvCueReference& reference) {
          return ForEachChild(child, [&](CMkvElement& field) -> HRESULT {
            switch (field.id.value) {
              case mkvid::CueRefTime: return reference.CueRefTime.Parse(field);
              case mkvid::CueRefCluster: return reference.CueRefCluster.Parse(field);
              case mkvid::CueRefNumber: return reference.CueRefNumber.Parse(field);
              case mkvid::CueRefCodecState: return reference.CueRefCodecState.Parse(field);
              default: return S_OK;
            }
          });
        });
      default: return S_OK;
    }
  });
}

HRESULT ParseCuePoint(CMkvCuePoint& point, CMkvElement& element) {
  return ForEachChild(element, [&](CMkvElement& child) -> HRESULT {
    switch (child.id.value) {
      case mkvid::CueTime: return point.CueTime.Parse(child);
      // A point with two CueTrackPositions yields two entries in trackPositions, both belonging to
      // the one CueTime.
      case mkvid::CueTrackPositions:
        return AppendRecord(point.trackPositions, child,
                            [&](CMkvCueTrackPositions& positions) { return ParseCueTrackPositions(positions, child); });
      default: return S_OK;
    }
  });
}

HRESULT ParseAttachedFile(CMkvAttachedFile& file, CMkvElement& element) {
  return ForEachChild(element, [&](CMkvElement& child) -> HRESULT {
    switch (child.id.value) {
      case mkvid::FileDescription: return ReadUtf8String(file.FileDescription, child);
      case mkvid::FileName: return ReadUtf8String(file.FileName, child);
      case mkvid::FileMimeType: return ReadNarrowString(file.FileMimeType, child);
      case mkvid::FileUID: return file.FileUID.Parse(child);
      case mkvid::FileData:
        // Only located here; the sibling walk steps over the payload by its size.
        file.dataPos = child.dataPos;
        // This is the size the header declares; no payload byte has been read. A 5000-byte payload
        // at offset 1200 gives dataPos 1200 and dataSize 5000, and a second FileData in the same
        // file entry replaces both.
        file.dataSize = child.size.value;
        return S_OK;
      default: return S_OK;
    }
  });
}

HRESULT ParseChapterDisplay(CMkvChapterDisplay& display, CMkvElement& element) {
  return ForEachChild(element, [&](CMkvElement& child) -> HRESULT {
    switch (child.id.value) {
      // The text is converted from UTF-8 to wide characters, while language and country keep their
      // raw bytes up to the first zero byte.
      case mkvid::ChapString: return ReadUtf8String(display.ChapString, child);
      case mkvid::ChapLanguage: return ReadNarrowString(display.ChapLanguage, child);
      case mkvid::ChapCountry: return ReadNarrowString(display.ChapCountry, child);
      default: return S_OK;
    }
  });
}

// `depth` is the nesting level of the atom being parsed (1 for an edition's own atoms).
HRESULT ParseChapterAtom(CMkvChapterAtom& atom, CMkvElement& element, int depth) {
  // The reference `atom` stays valid while nested atoms are appended during the recursion, because
  // the list does not move its records.
  return ForEachChild(element, [&](CMkvElement& child) -> HRESULT {
    switch (child.id.value) {
      case mkvid::ChapterUID: return atom.ChapterUID.Parse(child);
      case mkvid::ChapterTimeStart: return atom.ChapterTimeStart.Parse(child);
      case mkvid::ChapterTimeEnd: return atom.ChapterTimeEnd.Parse(child);
      case mkvid::ChapterFlagHidden: return atom.ChapterFlagHidden.Parse(child);
      case mkvid::ChapterFlagEnabled: return atom.ChapterFlagEnabled.Parse(child);
      case mkvid::ChapterDisplay:
        return AppendRecord(atom.displays, child,
                            [&](CMkvChapterDisplay& display) { return ParseChapterDisplay(display, child); });
      case mkvid::ChapterAtom:
        // An atom at depth 63 still gets children at 64, but the children of an atom at 64 are
        // passed over. Testing before AppendRecord means they take neither a record nor budget.
        if (depth >= kMaxChapterDepth) return S_OK;  // too deep: skipped
        return AppendRecord(atom.atoms, child,
                            [&](CMkvChapterAtom& nested) { return ParseChapterAtom(nested, child, depth + 1); });
      default: return S_OK;
    }
  });
}

}  // namespace

// The opening code looks for Cues through the seek index only while this list is empty, so one
// listed element, even without points, rules out that lookup.
HRESULT ParseCues(CMkvList<CMkvCues>& cues, CMkvElement& element) {
  // Listed even when empty; a point is listed whatever it holds.
  return AppendRecord(cues, element, [&](CMkvCues& list) {
    return ForEachChild(element, [&](CMkvElement& child) -> HRESULT {
      if (child.id.value != mkvid::CuePoint) return S_OK;
      // A point refused by the record budget returns S_OK and the walk goes on, so the list can
      // hold fewer points than the file.
      return AppendRecord(list.points, child, [&](CMkvCuePoint& point) { return ParseCuePoint(point, child); });
    });
  });
}

HRESULT ParseAttachments(CMkvList<CMkvAttachments>& attachments, CMkvElement& element) {
  return AppendRecord(attachments, element, [&](CMkvAttachments& list) {  // listed even when empty
    return ForEachChild(element, [&](CMkvElement& child) -> HRESULT {
      if (child.id.value != mkvid::AttachedFile) return S_OK;
      return AppendRecord(list.files, child, [&](CMkvAttachedFile& file) { return ParseAttachedFile(file, child); });
    });
  });
}

HRESULT ParseChapters(CMkvList<CMkvChapters>& chapters, CMkvElement& element) {
  return AppendRecord(chapters, element, [&](CMkvChapters& list) {
    return ForEachChild(element, [&](CMkvElement& child) -> HRESULT {
      if (child.id.value != mkvid::EditionEntry) return S_OK;
      // An edition uses the same record type as an atom, which makes it the root of a tree whose
      // first real atoms have depth 1.
      return AppendRecord(list.editions, child, [&](CMkvChapterAtom& edition) {
        // An edition's own elements are not read: it keeps the defaults, and only its atoms count.
        return ForEachChild(child, [&](CMkvElement& atomElement) -> HRESULT {
          if (atomElement.id.value != mkvid::ChapterAtom) return S_OK;
          return AppendRecord(edition.atoms, atomElement,
                              [&](CMkvChapterAtom& atom) { return ParseChapterAtom(atom, atomElement, 1); });
        });
      });
    });
  });
}

}  // namespace mkvparse
