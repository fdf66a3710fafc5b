// Names for the media types the source offers: major types, subtypes and GUID text.
#pragma once

#include <string>

#include "platform/win32.h"

namespace mkvtool {

// "{73646976-0000-0010-8000-00AA00389B71}"
std::string GuidText(const GUID& guid);

// "video", "audio", "subtitle", or the GUID text.
std::string MajorTypeName(const GUID& major);

// Short subtype name ("H264", "AAC", "PCM", "UTF8" ...): the FOURCC or wave format tag of the
// subtype when it is built on the FOURCC base GUID, else a known name, else the GUID text.
std::string SubtypeName(const GUID& subtype);

// The codec in plain words ("H.264/AVC", "AAC", "SubRip/UTF-8 text" ...), or the subtype name.
std::string CodecName(const GUID& subtype);

}  // namespace mkvtool
