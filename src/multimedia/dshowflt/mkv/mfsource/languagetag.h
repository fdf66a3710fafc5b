// The language of a track as stream descriptors carry it (MF_SD_LANGUAGE): an RFC 1766-style tag
// such as "en" or "de-CH".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mfsource {

// The longest tag handed on; a longer value is not a language tag.
constexpr size_t kMaxLanguageTagChars = 35;

// The two-letter ISO 639-1 code for an ISO 639-2 code (either form, any case: "ger" and "deu"
// give "de"); a code without one comes back as given, in lower case.
std::string ShortLanguageCode(std::string_view iso639_2);

// The track's tag from its LanguageBCP47 (taken as it is) or, when that is empty, its Language
// (ISO 639-2 with an optional "-country"; "eng" when empty), shortened to ISO 639-1 where it can
// be. Empty when the track states no language ("und") or the value is not a well-formed tag.
std::string LanguageTag(std::string_view languageBcp47, std::string_view language);

}  // namespace mfsource
