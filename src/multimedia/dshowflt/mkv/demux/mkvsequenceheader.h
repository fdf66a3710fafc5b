// MPEG-1 and MPEG-2 video without codec private data (ffmpeg writes it so): the sequence header
// that starts the track's first frame stands in for it, so that the track can be described.
#pragma once

#include <cstddef>
#include <span>

#include "mkv/ebml/mkvfile.h"
#include "mkv/ebml/mkvtrack.h"
#include "platform/win32.h"

// The walk to the track's first block reads at most this many clusters and block headers, and
// the block itself only when its payload is at most this many bytes (the sequence header lies at
// its start).
constexpr int kMkvSequenceHeaderClusters = 16;
constexpr size_t kMkvSequenceHeaderBlocks = 4096;
constexpr size_t kMkvSequenceHeaderFrameBytes = size_t{16} << 20;
// The longest sequence header taken: 12 bytes, two quantiser matrices of 64 and extensions.
constexpr size_t kMkvMaxSequenceHeader = 4096;

// True for a V_MPEG1 or V_MPEG2 track without codec private data.
bool MkvNeedsSequenceHeaderFromFrames(const CMkvTrackEntry& track);

// The sequence header (start code 0xB3) that starts `frame` (zero bytes in front allowed), with
// the extensions that follow it (start code 0xB5), up to the next other start code. False when
// the frame does not start with one, or when it is longer than kMkvMaxSequenceHeader.
bool MkvExtractSequenceHeader(std::span<const BYTE> frame, CMkvByteArray& header);

// Reads the track's first frame through a cursor of its own (the root's position is left alone),
// within the bounds above, undoes its content encodings and sets the track's CodecPrivate to the
// sequence header found at its start. S_OK when it did; S_FALSE when no such header was found
// (CodecPrivate stays empty); E_OUTOFMEMORY.
HRESULT MkvTakeSequenceHeaderFromFirstFrame(CMkvFileRoot* root, CMkvTrackEntry& track);
