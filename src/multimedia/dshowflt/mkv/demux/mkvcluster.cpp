/*
 * Walks a cluster's children with a single element that is moved from sibling to sibling.
 * FirstBlockChild yields that element standing on a block, and NextBlockSibling advances the same
 * object until the blocks run out. Both, like the Timecode search, stop at a top-level ID.
 */
#include "mkv/demux/mkvcluster.h"

#include "mkv/demux/mkvblock.h"
#include "mkv/ebml/mkvids.h"

namespace {

bool IsBlockId(uint32_t id) { return id == mkvblockid::SimpleBlock || id == mkvblockid::BlockGroup; }

}  // namespace

bool IsTopLevelId(uint32_t id) {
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

HRESULT ReadClusterTimecode(CMkvCluster& rec, CMkvElement* cluster) {
  if (!cluster) return E_POINTER;
  std::unique_ptr<CMkvElement> child = cluster->FindChild(0, true);
  if (!child) return S_FALSE;
  do {
    if (child->id.value == mkvid::Timecode) {
      rec.Timecode.Parse(*child);
      break;
    }
    // A Timecode found behind this element would belong to a later cluster.
    if (IsTopLevelId(child->id.value)) break;
  } while (child->NextSibling(false));
  return S_OK;
}

std::unique_ptr<CMkvElement> FirstBlockChild(CMkvElement* cluster) {
  if (!cluster) return nullptr;
  std::unique_ptr<CMkvElement> child = cluster->FindChild(0, true);
  if (!child) return nullptr;
  if (IsBlockId(child->id.value)) return child;
  // NextBlockSibling moves child itself, so on success it already stands on the block to return.
  if (IsTopLevelId(child->id.value) || !NextBlockSibling(child.get())) return nullptr;
  return child;
}

bool NextBlockSibling(CMkvElement* element) {
  if (!element) return false;
  while (element->NextSibling(false)) {
    if (IsBlockId(element->id.value)) return true;
    // The element is left on the top-level element, so after false it is no block and must not be
    // advanced again.
    if (IsTopLevelId(element->id.value)) return false;
  }
  return false;
}
