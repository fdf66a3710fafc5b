// Converting an output's AM_MEDIA_TYPE into a Media Foundation media type.
//
// The platform's MFInitMediaTypeFromAMMediaType does the work where it can. Platforms differ in
// what it accepts (some answer E_NOTIMPL for every format but FORMAT_VideoInfo), so where the
// platform refuses a type the source maps it itself, following the platform's documented mapping:
// major type and subtype, the sample flags; frame size, frame rate, pixel aspect and interlacing
// for the video forms, with the MPEG sequence header, profile and level; the wave fields with the
// extra bytes as MF_MT_USER_DATA (a plain wave format's subtype comes from its tag); and for any
// other form MF_MT_AM_FORMAT_TYPE with the whole format block as MF_MT_USER_DATA. Every type the
// builders make therefore reaches the pipeline.
#pragma once

#include "platform/win32.h"

namespace mfsource {

// A new media type for `amType`: the platform's conversion, or the mapping below where the
// platform refuses it. Fails only when neither can describe the type (a format block that
// contradicts its own sizes, no memory).
HRESULT CreateMediaTypeFromAMMediaType(const AM_MEDIA_TYPE& amType, IMFMediaType** out);

// The mapping used where the platform refuses a type: clears `mediaType` and fills it from
// `amType`. Never reads outside the format block; E_INVALIDARG for a block whose sizes do not
// hold together (cbFormat without pbFormat, a wave or sequence header longer than the block).
HRESULT InitMediaTypeFromFormatBlock(IMFMediaType* mediaType, const AM_MEDIA_TYPE& amType);

}  // namespace mfsource
