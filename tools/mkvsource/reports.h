// The reports of `info` (text or JSON) and `seek`.
#pragma once

#include <cstdio>
#include <string>

#include "media_description.h"
#include "player.h"

namespace mkvtool {

void PrintInfoText(const std::string& file, const MediaDescription& description, std::FILE* out);
void PrintInfoJson(const std::string& file, const MediaDescription& description, std::FILE* out);

// seek target=T reached=R took_ms=M, then per stream
//   stream=I track=N time=T key=K size=B crc32=C   ("end" when the stream had no sample left)
// Times in 100-ns units on the file's time line, as the source stamps its samples.
void PrintSeekOutcome(const SeekOutcome& outcome, std::FILE* out);

}  // namespace mkvtool
