#include "mkv/demux/mkvblock.h"

#include <algorithm>
#include <new>
#include <vector>

#include "mkv/demux/mkvlacing.h"
#include "mkv/ebml/mkvfile.h"

namespace {

// A block's payload as read through its element: every read is checked against the end of the
// payload, which itself never lies beyond the end of the data.
class CBlockPayloadInput final : public CMkvLaceInput {
 public:
  CBlockPayloadInput(CMkvElement& block, uint64_t payloadEnd) : m_block(block), m_end(payloadEnd) {}

  HRESULT ReadByte(BYTE& value) override {
    if (Remaining() == 0) return E_FAIL;
    return m_block.file->Read(&value, 1) == S_OK ? S_OK : E_FAIL;
  }
  HRESULT ReadSize(uint64_t& value) override {
    CMkvLength size;
    if (FAILED(ReadVint(size))) return E_FAIL;
    value = size.value;
    return S_OK;
  }
  HRESULT ReadSizeDifference(int64_t& value) override {
    CMkvSignedLength difference;
    if (FAILED(ReadVint(difference))) return E_FAIL;
    value = difference.SignedValue();
    return S_OK;
  }
  uint64_t Remaining() const override {
    const uint64_t position = m_block.file->position;
    return position >= m_end ? 0 : m_end - position;
  }

  // A size coding that does not end inside the payload is damage. Near the end of the payload
  // (a coding takes up to 8 bytes) its length is looked up in its first byte before it is read,
  // so that no byte behind the payload is ever read; elsewhere it costs no extra read.
  HRESULT ReadVint(CMkvLength& target) {
    CMkvFile* file = m_block.file;
    const uint64_t start = file->position;
    if (Remaining() < 8) {
      BYTE first = 0;
      if (FAILED(ReadByte(first)) || first == 0) return E_FAIL;
      uint64_t width = 1;
      while (!(first & (0x80 >> (width - 1)))) ++width;
      if (width > m_end - start) return E_FAIL;
      file->position = start;
    }
    if (FAILED(target.Parse(m_block))) return E_FAIL;
    return S_OK;
  }

 private:
  CMkvElement& m_block;
  uint64_t m_end;
};

void ReadFrames(CMkvBlock& rec, CMkvFile* file, CBlockPayloadInput& lace, bool inPlace) {
  std::vector<uint64_t> sizes;
  HRESULT hr = S_OK;
  try {
    hr = ReadLaceSizes(LacingOf(rec.Flags.value), lace, sizes);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) return;

  uint64_t framePos = file->position;
  if (inPlace) {
    try {
      rec.framesAt.reserve(sizes.size());
      for (uint64_t size : sizes) {
        rec.framesAt.push_back({framePos, size});
        framePos += size;
      }
    } catch (const std::bad_alloc&) {
      rec.framesAt.clear();  // a block is delivered whole or not at all
      return;
    }
    file->position = framePos;
    return;
  }

  // Frames follow one another; each is read from its own offset, so one that cannot be read
  // (it keeps zero bytes) does not shift the next.
  for (uint64_t size : sizes) {
    try {
      rec.frames.emplace_back();
    } catch (const std::bad_alloc&) {
      rec.frames.clear();
      return;
    }
    CMkvByteArray& frame = rec.frames.back();
    if (FAILED(frame.Resize(static_cast<size_t>(size)))) {
      rec.frames.clear();  // a block is delivered whole or not at all
      return;
    }
    if (size > 0) {
      file->position = framePos;
      (void)file->Read(frame.data(), size);
    }
    framePos += size;
  }
  file->position = framePos;
}

template <class Visit>
void ForEachChild(CMkvElement& parent, Visit visit) {
  std::unique_ptr<CMkvElement> child = parent.FindChild(0, true);
  if (!child) return;
  do {
    visit(*child);
  } while (child->NextSibling(false));
}

HRESULT ParseTimeSlice(CMkvBlock& rec, CMkvElement& element) {
  if (rec.timeSlices.size() >= kMkvMaxBlockExtras) return S_OK;  // skipped
  CMkvTimeSlice slice;
  ForEachChild(element, [&](CMkvElement& child) {
    switch (child.id.value) {
      case mkvblockid::LaceNumber: slice.LaceNumber.Parse(child); break;
      case mkvblockid::FrameNumber: slice.FrameNumber.Parse(child); break;
      case mkvblockid::Delay: slice.Delay.Parse(child); break;
      case mkvblockid::SliceDuration: slice.SliceDuration.Parse(child); break;
      default: break;
    }
  });
  try {
    rec.timeSlices.push_back(std::move(slice));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ParseBlockAdditions(CMkvBlock& rec, CMkvElement& element) {
  HRESULT result = S_OK;
  ForEachChild(element, [&](CMkvElement& more) {
    if (more.id.value != mkvblockid::BlockMore || rec.blockMores.size() >= kMkvMaxBlockExtras) return;
    CMkvBlockMore parsed;
    ForEachChild(more, [&](CMkvElement& child) {
      if (child.id.value == mkvblockid::BlockAddID) parsed.BlockAddID.Parse(child);
      else if (child.id.value == mkvblockid::BlockAdditional) ReadBytes(parsed.BlockAdditional, child);
    });
    try {
      rec.blockMores.push_back(std::move(parsed));
    } catch (const std::bad_alloc&) {
      result = E_OUTOFMEMORY;
    }
  });
  return result;
}

}  // namespace

void CMkvBlock::ApplySimpleBlockKeyFrameRule() {
  if (!(Flags.value & kMkvKeyFrameFlag)) {
    ReferenceBlock.value = 0;
    ReferenceBlock.isSet = true;
  }
}

namespace {

// Reads the header (track number, relative timecode, flags) from the payload start; true when
// all of it fits the payload. The file position then stands behind the flags.
bool ReadBlockHeader(CMkvBlock& rec, CMkvElement* block, CBlockPayloadInput& payload) {
  CMkvFile* file = block->file;
  file->position = block->dataPos;
  // A header that does not fit the payload is not read beyond it; such a block is damaged.
  bool complete = SUCCEEDED(payload.ReadVint(rec.TrackNumber));

  rec.Timecode.value = 0;  // an unreadable relative timecode counts as 0
  rec.Timecode.isSet = true;
  if (complete && payload.Remaining() >= 2) {
    const uint64_t at = file->position;
    CMkvShort timecode;
    if (timecode.Parse(*block) == S_OK) rec.Timecode.value = timecode.value;
    file->position = at + 2;  // the flags follow, also when the read failed
  } else {
    complete = false;
  }

  if (complete && payload.Remaining() >= 1) {
    rec.Flags.Parse(*block);
  } else {
    rec.Flags.value = 0;
    rec.Flags.isSet = true;
    complete = false;
  }
  return complete;
}

}  // namespace

bool ParseBlockHeader(CMkvBlock& rec, CMkvElement* block) {
  if (!block) return false;
  CBlockPayloadInput payload(*block, std::min(block->End(), block->file->length));
  return ReadBlockHeader(rec, block, payload);
}

HRESULT ParseBlock(CMkvBlock& rec, CMkvElement* block, bool readFrames, bool framesInPlace) {
  if (!block) return E_POINTER;
  CMkvFile* file = block->file;
  // A block whose size claims more than the data holds has only what is there.
  CBlockPayloadInput payload(*block, std::min(block->End(), file->length));
  const bool complete = ReadBlockHeader(rec, block, payload);
  if (!readFrames) return S_OK;

  rec.frames.clear();
  rec.framesAt.clear();
  if (complete) ReadFrames(rec, file, payload, framesInPlace);
  return S_OK;
}

HRESULT ParseBlockGroup(CMkvBlock& rec, CMkvElement* group, bool readFrames, bool framesInPlace) {
  if (!group) return E_POINTER;
  std::unique_ptr<CMkvElement> child = group->FindChild(0, true);
  if (!child) return S_FALSE;

  rec.timeSlices.clear();
  rec.blockMores.clear();
  HRESULT hr = S_OK;
  do {
    CMkvElement& c = *child;
    switch (c.id.value) {
      case mkvblockid::BlockDuration: rec.BlockDuration.Parse(c); break;
      case mkvblockid::Block: ParseBlock(rec, &c, readFrames, framesInPlace); break;
      case mkvblockid::CodecState: ReadBytes(rec.CodecState, c); break;
      case mkvblockid::TimeSlice:
        if (FAILED(ParseTimeSlice(rec, c))) hr = E_OUTOFMEMORY;
        break;
      case mkvblockid::ReferencePriority: rec.ReferencePriority.Parse(c); break;
      case mkvblockid::ReferenceBlock: rec.ReferenceBlock.Parse(c); break;
      case mkvblockid::ReferenceVirtual: rec.ReferenceVirtual.Parse(c); break;
      case mkvblockid::BlockAdditions:
        if (readFrames && FAILED(ParseBlockAdditions(rec, c))) hr = E_OUTOFMEMORY;
        break;
      default: break;
    }
  } while (child->NextSibling(false));
  return hr;
}

HRESULT ParseBlockGroupInto(CMkvBlockList& list, CMkvElement* group, bool readFrames) {
  std::unique_ptr<CMkvBlock> rec(new (std::nothrow) CMkvBlock);
  if (!rec) return E_OUTOFMEMORY;
  HRESULT hr = ParseBlockGroup(*rec, group, readFrames);
  if (FAILED(hr)) return hr;
  try {
    list.push_back(std::move(rec));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ParseAnyBlock(CMkvBlock& rec, CMkvElement* element, bool readFrames) {
  if (!element) return E_POINTER;
  if (element->id.value == mkvblockid::BlockGroup) return ParseBlockGroup(rec, element, readFrames);
  ParseBlock(rec, element, readFrames);
  rec.ApplySimpleBlockKeyFrameRule();
  return S_OK;
}
