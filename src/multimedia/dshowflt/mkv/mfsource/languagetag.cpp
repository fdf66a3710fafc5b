/*
 * Turns the two language fields of a track into one tag, or an empty string when there is nothing
 * usable to report. LanguageTag prefers the BCP 47 value and passes it through once its form is
 * checked; otherwise it cuts the older value at its first hyphen, has ShortLanguageCode shorten
 * the front part by a binary search in a sorted table, and puts the rest back. The functions share
 * no state besides that constant table, and the results are strings of their own that do not refer
 * to the arguments.
 */
#include "mkv/mfsource/languagetag.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace mfsource {
namespace {

// A language with two three-letter codes takes two rows, so "ger" and "deu" both lead to "de". New
// rows must go in at their sorted place and in lower case, or the binary search in
// ShortLanguageCode can miss them and their neighbours.
struct CodePair {
  const char* iso639_2;  // bibliographic and terminologic codes both listed
  const char* iso639_1;
};

// Every ISO 639-2 code that has a two-letter ISO 639-1 equivalent, sorted by the three-letter code.
constexpr CodePair kShortCodes[] = {
    {"aar", "aa"}, {"abk", "ab"}, {"afr", "af"}, {"aka", "ak"}, {"alb", "sq"}, {"amh", "am"}, {"ara", "ar"},
    {"arg", "an"}, {"arm", "hy"}, {"asm", "as"}, {"ava", "av"}, {"ave", "ae"}, {"aym", "ay"}, {"aze", "az"},
    {"bak", "ba"}, {"bam", "bm"}, {"baq", "eu"}, {"bel", "be"}, {"ben", "bn"}, {"bih", "bh"}, {"bis", "bi"},
    {"bod", "bo"}, {"bos", "bs"}, {"bre", "br"}, {"bul", "bg"}, {"bur", "my"}, {"cat", "ca"}, {"ces", "cs"},
    {"cha", "ch"}, {"che", "ce"}, {"chi", "zh"}, {"chu", "cu"}, {"chv", "cv"}, {"cor", "kw"}, {"cos", "co"},
    {"cre", "cr"}, {"cym", "cy"}, {"cze", "cs"}, {"dan", "da"}, {"deu", "de"}, {"div", "dv"}, {"dut", "nl"},
    {"dzo", "dz"}, {"ell", "el"}, {"eng", "en"}, {"epo", "eo"}, {"est", "et"}, {"eus", "eu"}, {"ewe", "ee"},
    {"fao", "fo"}, {"fas", "fa"}, {"fij", "fj"}, {"fin", "fi"}, {"fra", "fr"}, {"fre", "fr"}, {"fry", "fy"},
    {"ful", "ff"}, {"geo", "ka"}, {"ger", "de"}, {"gla", "gd"}, {"gle", "ga"}, {"glg", "gl"}, {"glv", "gv"},
    {"gre", "el"}, {"grn", "gn"}, {"guj", "gu"}, {"hat", "ht"}, {"hau", "ha"}, {"heb", "he"}, {"her", "hz"},
    {"hin", "hi"}, {"hmo", "ho"}, {"hrv", "hr"}, {"hun", "hu"}, {"hye", "hy"}, {"ibo", "ig"}, {"ice", "is"},
    {"ido", "io"}, {"iii", "ii"}, {"iku", "iu"}, {"ile", "ie"}, {"ina", "ia"}, {"ind", "id"}, {"ipk", "ik"},
    {"isl", "is"}, {"ita", "it"}, {"jav", "jv"}, {"jpn", "ja"}, {"kal", "kl"}, {"kan", "kn"}, {"kas", "ks"},
    {"kat", "ka"}, {"kau", "kr"}, {"kaz", "kk"}, {"khm", "km"}, {"kik", "ki"}, {"kin", "rw"}, {"kir", "ky"},
    {"kom", "kv"}, {"kon", "kg"}, {"kor", "ko"}, {"kua", "kj"}, {"kur", "ku"}, {"lao", "lo"}, {"lat", "la"},
    {"lav", "lv"}, {"lim", "li"}, {"lin", "ln"}, {"lit", "lt"}, {"ltz", "lb"}, {"lub", "lu"}, {"lug", "lg"},
    {"mac", "mk"}, {"mah", "mh"}, {"mal", "ml"}, {"mao", "mi"}, {"mar", "mr"}, {"may", "ms"}, {"mkd", "mk"},
    {"mlg", "mg"}, {"mlt", "mt"}, {"mon", "mn"}, {"mri", "mi"}, {"msa", "ms"}, {"mya", "my"}, {"nau", "na"},
    {"nav", "nv"}, {"nbl", "nr"}, {"nde", "nd"}, {"ndo", "ng"}, {"nep", "ne"}, {"nld", "nl"}, {"nno", "nn"},
    {"nob", "nb"}, {"nor", "no"}, {"nya", "ny"}, {"oci", "oc"}, {"oji", "oj"}, {"ori", "or"}, {"orm", "om"},
    {"oss", "os"}, {"pan", "pa"}, {"per", "fa"}, {"pli", "pi"}, {"pol", "pl"}, {"por", "pt"}, {"pus", "ps"},
    {"que", "qu"}, {"roh", "rm"}, {"ron", "ro"}, {"rum", "ro"}, {"run", "rn"}, {"rus", "ru"}, {"sag", "sg"},
    {"san", "sa"}, {"sin", "si"}, {"slk", "sk"}, {"slo", "sk"}, {"slv", "sl"}, {"sme", "se"}, {"smo", "sm"},
    {"sna", "sn"}, {"snd", "sd"}, {"som", "so"}, {"sot", "st"}, {"spa", "es"}, {"sqi", "sq"}, {"srd", "sc"},
    {"srp", "sr"}, {"ssw", "ss"}, {"sun", "su"}, {"swa", "sw"}, {"swe", "sv"}, {"tah", "ty"}, {"tam", "ta"},
    {"tat", "tt"}, {"tel", "te"}, {"tgk", "tg"}, {"tgl", "tl"}, {"tha", "th"}, {"tib", "bo"}, {"tir", "ti"},
    {"ton", "to"}, {"tsn", "tn"}, {"tso", "ts"}, {"tuk", "tk"}, {"tur", "tr"}, {"twi", "tw"}, {"uig", "ug"},
    {"ukr", "uk"}, {"urd", "ur"}, {"uzb", "uz"}, {"ven", "ve"}, {"vie", "vi"}, {"vol", "vo"}, {"wel", "cy"},
    {"wln", "wa"}, {"wol", "wo"}, {"xho", "xh"}, {"yid", "yi"}, {"yor", "yo"}, {"zha", "za"}, {"zho", "zh"},
    {"zul", "zu"},
};

// Explicit ASCII ranges keep the answer independent of the locale, and bytes of non-ASCII text,
// which may be negative as char, simply fail the test.
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsTagChar(char c) { return IsAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '-'; }

std::string Lower(std::string_view text) {
  std::string out(text);
  // Bytes outside A to Z stay as they are, so the length never changes.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A tag made only of letters, digits and hyphens, neither starting nor ending with a hyphen.
bool IsWellFormedTag(std::string_view tag) {
  // The empty test has to come first, because front() and back() are undefined on an empty view.
  // The length limit is inclusive: 35 characters pass, 36 do not.
  return !tag.empty() && tag.size() <= kMaxLanguageTagChars && tag.front() != '-' && tag.back() != '-' &&
         std::all_of(tag.begin(), tag.end(), IsTagChar);
}

}  // namespace

std::string ShortLanguageCode(std::string_view iso639_2) {
  // The table is in lower case, so the key must be too: "GER" is searched as "ger" and gives "de".
  const std::string code = Lower(iso639_2);
  const auto* end = std::end(kShortCodes);
  const auto* found = std::lower_bound(std::begin(kShortCodes), end, code, [](const CodePair& pair, const std::string& key) {
    return std::strcmp(pair.iso639_2, key.c_str()) < 0;
  });
  // lower_bound gives the first row not below the key, which need not be a match. For "de" it
  // stops at "deu"; the comparison fails and "de" comes back unchanged, so codes that are already
  // short survive. A key beyond "zul" gives end, which must not be dereferenced.
  if (found != end && code == found->iso639_2) return found->iso639_1;
  return code;
}

std::string LanguageTag(std::string_view languageBcp47, std::string_view language) {
  if (!languageBcp47.empty()) {
    // A value that is present but malformed, or "und" in any case, ends the search with an empty
    // result; the older field is not consulted as a second choice. Only the whole value "und"
    // counts here.
    if (!IsWellFormedTag(languageBcp47) || Lower(languageBcp47) == "und") return {};
    return std::string(languageBcp47);
  }
  // The Matroska form: an ISO 639-2 code, optionally followed by "-" and a country code.
  const std::string_view given = language.empty() ? std::string_view("eng") : language;
  // The check covers the whole value, so the suffix appended below is already known to hold only
  // tag characters and not to end in a hyphen.
  if (!IsWellFormedTag(given)) return {};
  // Without a hyphen this is npos, and substr then takes the whole value as the code.
  const size_t hyphen = given.find('-');
  const std::string_view code = given.substr(0, hyphen);
  // Here the code alone is compared, so "und-US" is also empty. The code needs at least two
  // characters, all letters: "x" and "e1" are refused.
  if (Lower(code) == "und" || code.size() < 2 || !std::all_of(code.begin(), code.end(), IsAsciiAlpha)) return {};
  std::string tag = ShortLanguageCode(code);
  // The suffix is copied with its hyphen and in its original case: "ger-CH" splits at 3, "ger"
  // becomes "de", and the result is "de-CH".
  if (hyphen != std::string_view::npos) tag.append(given.substr(hyphen));
  return tag;
}

}  // namespace mfsource
