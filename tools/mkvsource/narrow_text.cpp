/*
 * Converts in two passes, the first measuring the UTF-8 length and the second filling a string of
 * that size.
 */
#include "narrow_text.h"

namespace mkvtool {

std::string Narrow(const WCHAR* wide) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  // The count includes the terminator, so 1 means empty text and 0 a failed conversion.
  if (bytes <= 1) return {};
  std::string text(static_cast<size_t>(bytes - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
  return text;
}

}  // namespace mkvtool
