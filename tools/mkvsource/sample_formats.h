// The output formats of `samples`: csv (for comparisons), text (for people) and null (a count
// and the wall time only).
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>

#include "args.h"
#include "media_description.h"
#include "sample_record.h"

namespace mkvtool {

class SampleWriter : public SampleSink {
 public:
  // Called once after the last sample, with the wall time from opening to the end.
  virtual void Finish(std::chrono::duration<double> elapsed) = 0;
};

// `description` names the streams for the text format; the writer prints to `out`.
std::unique_ptr<SampleWriter> MakeSampleWriter(SampleFormat format, const MediaDescription& description,
                                               std::FILE* out);

}  // namespace mkvtool
