// Names and meanings of the result codes the tool can meet, for its error messages.
#pragma once

#include <string>

#include "platform/win32.h"

namespace mkvtool {

// "0xC00D36BE MF_E_INVALID_FILE_FORMAT (the data is not in a format the source can read)";
// codes the table does not know are given as their value and facility.
std::string DescribeHResult(HRESULT hr);

}  // namespace mkvtool
