// Turns a video type with an extended header (VIDEOINFOHEADER2, MPEG2VIDEOINFO) into the plain
// FORMAT_VideoInfo form, for decoders that only take that form.
#pragma once

#include "mkv/mediatypes/mediatype.h"

// S_OK; E_INVALIDARG for a format type it does not convert, or a source block shorter than
// its structure (the target is then unchanged); E_POINTER for a null source block;
// E_OUTOFMEMORY.
HRESULT ConvertToVideoInfo(const AM_MEDIA_TYPE* source, CMediaType* target);
