// Sizes and offsets of the format blocks that the builders and the converter share.
#pragma once

#include <cstddef>

#include "platform/win32.h"

namespace mediatypes {

constexpr size_t kVihSize = sizeof(VIDEOINFOHEADER);                               // 88
constexpr size_t kVih2Size = sizeof(VIDEOINFOHEADER2);                             // 112
constexpr size_t kMpeg1HeaderBytes = offsetof(MPEG1VIDEOINFO, bSequenceHeader);    // 96: the sequence header follows
constexpr size_t kMpeg2HeaderBytes = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);   // 132: the sequence header follows

}  // namespace mediatypes
