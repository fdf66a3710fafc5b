// CMkvFileRoot::Open: the EBML header check, the top-level walk, the segment walk and the
// file's start time.
#include <cstring>
#include <new>

#include "mkv/ebml/mkvfile.h"
#include "mkv/ebml/mkvids.h"
#include "mkv/ebml/mkvparse.h"

using namespace mkvparse;

namespace {

class COpener {
 public:
  explicit COpener(CMkvFileRoot& root) : m_root(root), m_segment(root.segment) {}

  // The children of the whole-file element. E_FAIL for a document type or read version this
  // reader does not take.
  HRESULT WalkTopLevel(CMkvElement& whole) {
    std::unique_ptr<CMkvElement> child = whole.FindChild(0, true);
    if (!child) return S_FALSE;
    do {
      HRESULT hr = S_OK;
      switch (child->id.value) {
        case mkvid::Segment:
          // Normally only the first Segment is read; one without a SegmentUID lets a later
          // Segment be read into the same record as well.
          if (m_segment.info.SegmentUID.empty()) hr = WalkSegment(*child);
          break;
        case mkvid::EBML:
          hr = ParseEbmlHeader(*child);
          break;
        default:
          break;
      }
      if (FAILED(hr)) return hr;
    } while (child->NextSibling(false));
    return S_OK;
  }

  bool HeaderChecked() const { return m_headerChecked; }

 private:
  HRESULT ParseEbmlHeader(CMkvElement& header) {
    HRESULT hr = ForEachChild(header, [&](CMkvElement& child) -> HRESULT {
      switch (child.id.value) {
        case mkvid::EBMLVersion: return m_root.EBMLVersion.Parse(child);
        case mkvid::EBMLReadVersion: return m_root.EBMLReadVersion.Parse(child);
        case mkvid::EBMLMaxIDLength: return m_root.EBMLMaxIDLength.Parse(child);
        case mkvid::EBMLMaxSizeLength: return m_root.EBMLMaxSizeLength.Parse(child);
        case mkvid::DocType: return ReadNarrowString(m_root.DocType, child);
        case mkvid::DocTypeVersion: return m_root.DocTypeVersion.Parse(child);
        case mkvid::DocTypeReadVersion: return m_root.DocTypeReadVersion.Parse(child);
        default: return S_OK;
      }
    });
    if (hr == E_OUTOFMEMORY) return hr;
    const CMkvNarrowString& docType = m_root.DocType;
    if (docType != "matroska" && docType != "webm") return E_FAIL;
    if (m_root.DocTypeReadVersion.value > 2) return E_FAIL;  // unset counts as 0
    m_headerChecked = true;
    return S_OK;
  }

  HRESULT WalkSegment(CMkvElement& segment) {
    m_segment.dataPos = segment.dataPos;
    m_segment.size = segment.size.value;

    // First pass: the header elements in file order, until three of Info, SeekHead and Tracks
    // (elements, not kinds) have been met or the Segment ends. Cues met on the way count not.
    std::unique_ptr<CMkvElement> child = segment.FindChild(0, true);
    if (!child) return S_FALSE;
    int count = 0;
    for (;;) {
      HRESULT hr = S_OK;
      switch (child->id.value) {
        case mkvid::Info:
          hr = ParseInfo(m_segment.info, *child);
          ++count;
          break;
        case mkvid::SeekHead:
          hr = ParseSeekHead(m_segment.seekHeads, *child);
          ++count;
          break;
        case mkvid::Tracks:
          hr = ParseTracks(m_segment.tracks, *child);
          ++count;
          break;
        case mkvid::Cues:
          hr = ParseCues(m_segment.cues, *child);
          break;
        default:
          break;
      }
      if (hr == E_OUTOFMEMORY) return hr;
      if (count >= 3 || !child->NextSibling(false)) break;
    }
    if (!m_root.IsFullParse()) return S_OK;

    // The SeekHead chain: only entries at or beyond the current position are followed, so
    // the minimum grows with every SeekHead parsed and the chain ends.
    uint64_t next = child->LookupSeekPosition(mkvid::SeekHead, m_root.position);
    while (next != 0) {
      m_root.position = next;
      if (!child->ReadHeader() || child->id.value != mkvid::SeekHead) break;
      if (ParseSeekHead(m_segment.seekHeads, *child) == E_OUTOFMEMORY) return E_OUTOFMEMORY;
      next = child->LookupSeekPosition(mkvid::SeekHead, m_root.position);
    }
    if (count != 3) return S_OK;

    if (m_segment.cues.empty()) {
      std::unique_ptr<CMkvElement> cues = segment.FindChild(mkvid::Cues, false);
      if (cues) {
        do {
          if (ParseCues(m_segment.cues, *cues) == E_OUTOFMEMORY) return E_OUTOFMEMORY;
        } while (cues->NextSibling(true));
      }
    }
    if (m_segment.chapters.empty()) {
      std::unique_ptr<CMkvElement> chapters = segment.FindChild(mkvid::Chapters, false);
      if (chapters && ParseChapters(m_segment.chapters, *chapters) == E_OUTOFMEMORY) return E_OUTOFMEMORY;
    }
    if (m_segment.attachments.empty()) {
      std::unique_ptr<CMkvElement> attachments = segment.FindChild(mkvid::Attachments, false);
      if (attachments && ParseAttachments(m_segment.attachments, *attachments) == E_OUTOFMEMORY)
        return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  CMkvFileRoot& m_root;
  CMkvSegment& m_segment;
  bool m_headerChecked = false;
};

}  // namespace

HRESULT CMkvFileRoot::Open() {
  try {
    // The data must start with the EBML header ID at its first byte.
    position = 0;
    BYTE magic[4] = {};
    if (Read(magic, sizeof magic) != S_OK) {
      const HRESULT lost = TakeReadFailure();
      return FAILED(lost) ? lost : E_FAIL;
    }
    const uint32_t first = (uint32_t{magic[0]} << 24) | (uint32_t{magic[1]} << 16) | (magic[2] << 8) | magic[3];
    if (first != mkvid::EBML) return E_FAIL;

    CMkvElement whole(this);
    COpener opener(*this);
    HRESULT hr = opener.WalkTopLevel(whole);
    if (hr == E_OUTOFMEMORY) return hr;
    // Bytes the reader failed to deliver are no damaged data to step over: a file opened without
    // them would lack what they hold (a track, its codec data, the cues) and say nothing.
    const HRESULT lost = TakeReadFailure();
    if (FAILED(lost)) return lost;
    // A header that could not be read counts as one without a DocType.
    if (FAILED(hr) || !opener.HeaderChecked()) return E_FAIL;

    // The start time: the first cluster's Timecode in 100-ns units.
    std::unique_ptr<CMkvElement> segmentElement = whole.FindChild(mkvid::Segment, true);
    if (segmentElement) {
      std::unique_ptr<CMkvElement> cluster = segmentElement->FindChild(mkvid::Cluster, true);
      if (cluster) {
        CMkvUInt timecode;
        std::unique_ptr<CMkvElement> timecodeElement = cluster->FindChild(mkvid::Timecode, true);
        if (timecodeElement) timecode.Parse(*timecodeElement);
        startTime = static_cast<int64_t>(timecode.value * segment.info.TimecodeScale.value / 100);
      }
    }
    return TakeReadFailure();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
