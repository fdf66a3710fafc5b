// The record parsers behind CMkvFileRoot::Open. Each takes the record or list to fill and an
// element whose header has been read (its file at the payload). They return S_OK, S_FALSE for
// an element without children, or E_OUTOFMEMORY; callers ignore the status unless it is
// E_OUTOFMEMORY, which ends the opening. Unknown children are skipped by their size.
#pragma once

#include <memory>
#include <new>

#include "mkv/ebml/mkvelement.h"
#include "mkv/ebml/mkvfile.h"
#include "mkv/ebml/mkvsegment.h"

namespace mkvparse {

// Visits every child of `parent` in file order: visit(child) with the file at the child's
// payload. A damaged header ends the walk (inside the Segment the cursor resynchronises).
// Returns S_FALSE without children, E_OUTOFMEMORY when a visit ran out of memory, else S_OK.
template <class Visit>
HRESULT ForEachChild(CMkvElement& parent, Visit&& visit) {
  std::unique_ptr<CMkvElement> child;
  try {
    child = parent.FindChild(0, true);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (!child) return S_FALSE;
  do {
    if (visit(*child) == E_OUTOFMEMORY) return E_OUTOFMEMORY;
  } while (child->NextSibling(false));
  return S_OK;
}

// Appends a default record to a list; null when there is no memory for it.
template <class T>
T* Append(CMkvList<T>& list) {
  try {
    return &list.emplace_back();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Appends a default record for `element` to `list`, charged to the file's record budget, and
// runs parse(record). A record beyond the budget is not made: the element is skipped (S_OK).
// E_OUTOFMEMORY when there is no memory for the record; otherwise what `parse` returns.
template <class T, class Parse>
HRESULT AppendRecord(CMkvList<T>& list, CMkvElement& element, Parse&& parse) {
  CMkvSegment* segment = element.file->GetSegment();
  if (segment && !segment->recordBudget.Take(sizeof(T))) return S_OK;
  T* record = Append(list);
  if (!record) return E_OUTOFMEMORY;
  return parse(*record);
}

// Parses a value whose element allows only some numbers (a TimestampScale or Channels of 0, a
// sampling frequency that is not above 0): one that `inRange` rejects is malformed and, like an
// unreadable one, leaves the value as it was, the default unless an earlier element replaced it
// (E_FAIL).
template <class Var, class InRange>
HRESULT ParseInRange(Var& var, CMkvElement& element, InRange&& inRange) {
  const Var before = var;
  HRESULT hr = var.Parse(element);
  if (SUCCEEDED(hr) && !inRange(var.value)) {
    var = before;
    return E_FAIL;
  }
  return hr;
}

inline bool Positive(uint64_t value) { return value > 0; }
inline bool PositiveFinite(double value) { return value > 0.0 && value <= 1.0e300; }  // also no NaN

HRESULT ParseInfo(CMkvInfo& info, CMkvElement& element);
HRESULT ParseSeekHead(CMkvList<CMkvSeekHead>& seekHeads, CMkvElement& element);
HRESULT ParseTracks(CMkvList<CMkvTracks>& tracks, CMkvElement& element);
HRESULT ParseCues(CMkvList<CMkvCues>& cues, CMkvElement& element);
HRESULT ParseAttachments(CMkvList<CMkvAttachments>& attachments, CMkvElement& element);
HRESULT ParseChapters(CMkvList<CMkvChapters>& chapters, CMkvElement& element);

// Chapter atoms nest at most this deep; deeper atoms are skipped, so a crafted file cannot
// exhaust the stack.
constexpr int kMaxChapterDepth = 64;

}  // namespace mkvparse
