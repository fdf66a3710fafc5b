// How a stream's frames are laid out in its samples, when the Media Foundation subtype wants them
// otherwise than Matroska stores them: H.264 and HEVC with Annex B start codes instead of NAL unit
// lengths, big-endian PCM as little-endian. The demux core applies the layout while it copies a
// frame into its sample's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/win32.h"

namespace mftypes {

struct SampleLayout {
  enum class Kind {
    kAsStored,   // the frame as the file stores it
    kAnnexB,     // NAL units behind `lengthSize`-byte big-endian lengths -> 00 00 00 01 start codes
    kSwapBytes,  // big-endian PCM -> little-endian, `sampleBytes` per sample
  };
  Kind kind = Kind::kAsStored;
  unsigned lengthSize = 4;          // kAnnexB: 1 to 4
  std::vector<BYTE> parameterSets;  // kAnnexB: Annex B parameter sets put in front of every key frame
  unsigned sampleBytes = 2;         // kSwapBytes: 2 to 8
};

// The size of the frame laid out. Annex B: the whole NAL units with a 4-byte start code each (a
// zero length stands for nothing; a length that runs past the frame, or a length field cut short,
// ends the frame there: what follows is lost), with the parameter sets in front of a key frame.
// Never reads outside `frame`.
size_t LaidOutSize(const SampleLayout& layout, std::span<const BYTE> frame, bool keyFrame);

// Writes the frame laid out: exactly LaidOutSize(layout, frame, keyFrame) bytes to `target`.
// Byte swapping leaves a last incomplete sample as it is.
void LayOut(const SampleLayout& layout, std::span<const BYTE> frame, bool keyFrame, BYTE* target);

// Whether a frame can be laid out where it stands (LayOutInPlace): the laid-out frame never
// takes more room than the stored one and the parameter sets in front of it. True as stored, for
// byte-swapped PCM, and for Annex B from 4-byte lengths (each start code takes its length's place).
bool LaysOutInPlace(const SampleLayout& layout);
// Where in its buffer a frame is put for LayOutInPlace: behind the room for the parameter sets.
size_t InPlaceFrameOffset(const SampleLayout& layout, bool keyFrame);

// Lays out the frame that fills `buffer` from InPlaceFrameOffset(layout, keyFrame) on, from the
// buffer's start, writing what LayOut writes; returns its size (LaidOutSize). Only where
// LaysOutInPlace(layout).
size_t LayOutInPlace(const SampleLayout& layout, std::span<BYTE> buffer, bool keyFrame);

}  // namespace mftypes
