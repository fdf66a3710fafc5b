// CMkvFileRoot::Open: the EBML header check, the top-level walk, the segment walk and the
// file's start time.
#include <cstring>
#include <new>
#include <set>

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
    bool segmentRead = false;
    do {
      HRESULT hr = S_OK;
      switch (child->id.value) {
        case mkvid::Segment:
          // Only the first Segment is read: every position in the record counts from its
          // payload, and the outputs walk its clusters. A later one (with or without a
          // SegmentUID) changes nothing.
          if (!segmentRead) hr = WalkSegment(*child);
          segmentRead = true;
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

    // First pass: the segment's children in file order. Every header element met is read
    // (Info, each SeekHead and Tracks, Cues, Attachments, Chapters). Once each of the three
    // kinds Info, SeekHead and Tracks has been met, the pass ends at the first Cluster: from
    // there the seek index tells where the rest lies, and no cluster is walked. Without a
    // SeekHead (or Info, or Tracks) before the clusters, the pass walks to the end.
    std::unique_ptr<CMkvElement> child = segment.FindChild(0, true);
    if (!child) return S_FALSE;
    bool metInfo = false, metSeekHead = false, metTracks = false;
    // Where the pass ended: it read every header element in front of this position.
    uint64_t passEnd = child->headerPos;
    uint64_t lastCues = 0;  // header position of the last Cues the pass read, 0 for none
    for (;;) {
      const uint32_t id = child->id.value;
      if (id == mkvid::Cluster && metInfo && metSeekHead && metTracks) break;
      HRESULT hr = S_OK;
      switch (id) {
        case mkvid::Info:
          hr = ParseInfo(m_segment.info, *child);
          metInfo = true;
          break;
        case mkvid::SeekHead:
          hr = ParseSeekHead(m_segment.seekHeads, *child);
          metSeekHead = true;
          break;
        case mkvid::Tracks:
          hr = ParseTracks(m_segment.tracks, *child);
          metTracks = true;
          break;
        case mkvid::Cues:
          hr = ParseCues(m_segment.cues, *child);
          lastCues = child->headerPos;
          break;
        case mkvid::Attachments:
          if (m_segment.attachments.empty()) hr = ParseAttachments(m_segment.attachments, *child);
          break;
        case mkvid::Chapters:
          if (m_segment.chapters.empty()) hr = ParseChapters(m_segment.chapters, *child);
          break;
        default:
          break;
      }
      if (hr == E_OUTOFMEMORY) return hr;
      const uint64_t end = child->End();
      if (!child->NextSibling(false)) {
        passEnd = end;  // the segment's end, or damage that no resynchronisation got past
        break;
      }
      passEnd = child->headerPos;
    }
    if (!m_root.IsFullParse() || m_segment.seekHeads.empty()) return S_OK;

    // The SeekHead chain: only entries at or beyond the current position are followed, so
    // the minimum grows with every SeekHead parsed and the chain ends.
    uint64_t next = child->LookupSeekPosition(mkvid::SeekHead, m_root.position);
    while (next != 0) {
      m_root.position = next;
      if (!child->ReadHeader() || child->id.value != mkvid::SeekHead) break;
      if (ParseSeekHead(m_segment.seekHeads, *child) == E_OUTOFMEMORY) return E_OUTOFMEMORY;
      next = child->LookupSeekPosition(mkvid::SeekHead, m_root.position);
    }

    // Every Tracks element the seek index lists behind the first pass (in front of its end the
    // pass read them all), each once however many entries name it.
    try {
      std::set<uint64_t> tracksRead;
      for (const CMkvSeekHead& seekHead : m_segment.seekHeads) {
        for (const CMkvSeek& seek : seekHead.seeks) {
          if (seek.SeekID.value != mkvid::Tracks || seek.SeekPosition.value > UINT64_MAX - m_segment.dataPos) continue;
          const uint64_t position = m_segment.dataPos + seek.SeekPosition.value;
          if (position < passEnd || !tracksRead.insert(position).second) continue;
          m_root.position = position;
          if (!child->ReadHeader() || child->id.value != mkvid::Tracks) continue;
          if (ParseTracks(m_segment.tracks, *child) == E_OUTOFMEMORY) return E_OUTOFMEMORY;
        }
      }
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }

    // The Cues behind the first pass: from the last one it read, or else from the seek index's,
    // every further Cues element of the segment (the same-ID walk).
    if (passEnd < segment.End()) {
      std::unique_ptr<CMkvElement> cues;
      if (lastCues != 0) {
        cues = std::make_unique<CMkvElement>(&segment, segment.file);
        m_root.position = lastCues;
        if (!cues->ReadHeader() || cues->id.value != mkvid::Cues) cues.reset();
      } else if (m_segment.cues.empty()) {
        cues = segment.FindChild(mkvid::Cues, false);
        if (cues && ParseCues(m_segment.cues, *cues) == E_OUTOFMEMORY) return E_OUTOFMEMORY;
      }
      while (cues && cues->NextSibling(true)) {
        if (ParseCues(m_segment.cues, *cues) == E_OUTOFMEMORY) return E_OUTOFMEMORY;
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
    if (Read(magic, sizeof magic) != S_OK) return E_FAIL;
    const uint32_t first = (uint32_t{magic[0]} << 24) | (uint32_t{magic[1]} << 16) | (magic[2] << 8) | magic[3];
    if (first != mkvid::EBML) return E_FAIL;

    CMkvElement whole(this);
    COpener opener(*this);
    HRESULT hr = opener.WalkTopLevel(whole);
    if (hr == E_OUTOFMEMORY) return hr;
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
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
