// Reads that the source makes beside the walk over the frames: the copy of an attached font, the
// scan for the end of a file without a Duration, the look for key flags in a video track, and
// the look-back of a seek for a subtitle line still on screen. Each small file puts the bytes
// of that one read where nothing read before reaches them, and the faulty byte stream fails the
// read there. The failure must reach the user: the open fails, or the start reports the read's
// own code. Stepping over the unreadable bytes would give a source without the font, a
// shorter presentation, key frames taken from the bitstream of a track that has flags, or a
// seek without its subtitle line, and no word of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "mkv/mfsource/source_fixture.h"
#include "support/ebml_builder.h"
#include "support/faulty_playback.h"
#include "support/mkv_ids.h"
#include "support/temp_dir.h"

namespace source_test {
namespace {

using namespace ebml_test;
using test_support::FaultPlan;
using test_support::FaultyPlayback;
using test_support::PlayStep;
using test_support::PlayWithFaults;

constexpr HRESULT kReadFailure = HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION);  // no code the source makes itself

// A frame that can be found in the file: `size` bytes of `mark`.
Bytes Marked(uint8_t mark, size_t size) { return Bytes(size, mark); }

size_t Find(const Bytes& file, const Bytes& frame) {
  const auto at = std::search(file.begin(), file.end(), frame.begin(), frame.end());
  return at == file.end() ? file.size() : static_cast<size_t>(at - file.begin());
}

Bytes File(std::initializer_list<Bytes> children) { return Cat({EbmlHeader("webm"), Segment(children)}); }

Bytes Key(uint64_t track, int16_t time, Bytes frame) {
  return SimpleBlock({.track = track, .timecode = time, .flags = kKeyFrame, .frames = {std::move(frame)}});
}
Bytes Delta(uint64_t track, int16_t time, Bytes frame) {
  return SimpleBlock({.track = track, .timecode = time, .flags = 0, .frames = {std::move(frame)}});
}
Bytes Line(uint64_t track, int16_t time, uint64_t duration, Bytes text) {
  return BlockGroup({.block = {.track = track, .timecode = time, .frames = {std::move(text)}}, .duration = duration});
}
Bytes Subtitles(uint64_t number) { return TrackEntry(number, 0x11, "S_TEXT/UTF8"); }

struct Case {
  const char* name;
  Bytes file;
  Bytes found;   // the read fails `past` bytes on from where these bytes are, and 4 bytes before
  size_t past;   // (a block's header before its frame)
  std::vector<PlayStep> steps;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  {
    // The font lies far beyond what the first pass reads around the Attachments' headers.
    const Bytes font = Marked(0xF0, 300 * 1024);
    const Bytes attached = Master(ids::AttachedFile, {String(ids::FileName, "a.ttf"),
                                                      String(ids::FileMimeType, "application/x-truetype-font"),
                                                      Binary(ids::FileData, font), Uint(ids::FileUID, 1)});
    const Bytes attachments = Master(ids::Attachments, {attached});
    Bytes file = File({Info(1000000, 1000.0), Tracks({VideoTrack(1, "V_VP8", 64, 48), Subtitles(2)}), attachments,
                       Cluster(0, {Key(1, 0, Marked(0x11, 200)), Line(2, 0, 500, Marked('a', 8))})});
    cases.push_back({"the copy of an attached font", file, Marked(0xF0, 16), 150 * 1024, {}});
  }
  {
    // No Duration: the end is the last block of the last cluster, behind a large frame.
    Bytes file = File({Info(1000000), Tracks({VideoTrack(1, "V_VP8", 64, 48)}),
                       Cluster(0, {Key(1, 0, Marked(0x21, 200))}), Cluster(1000, {Key(1, 0, Marked(0x22, 200))}),
                       Cluster(2000, {Key(1, 0, Marked(0x23, 70 * 1024)),
                                      Line(1, 500, 1000, Marked(0x24, 100))})});
    cases.push_back({"the scan for the end of the last frame", file, Marked(0x24, 100), 0, {}});
  }
  {
    // The track's one key flag is on its second block, more than a fill away from the cluster's
    // start; without it the track would seem to have no key flags at all.
    Bytes file = File({Info(1000000, 2000.0), Tracks({VideoTrack(1, "V_VP8", 64, 48)}),
                       Cluster(0, {Delta(1, 0, Marked(0x31, 6 * 1024)), Key(1, 40, Marked(0x32, 100))}),
                       Cluster(1000, {Delta(1, 0, Marked(0x33, 100))})});
    cases.push_back({"the look for key flags", file, Marked(0x32, 100), 0, {}});
  }
  {
    // A line from 0 to 5 s behind a large first frame; a seek to 3 s looks back for it. Nothing
    // but the look-back reads there (delivery restarts at 3 s), so the seek reports the failure
    // or nobody does.
    Bytes file = File({Info(1000000, 10000.0), Tracks({VideoTrack(1, "V_VP8", 64, 48), Subtitles(2)}),
                       Cluster(0, {Key(1, 0, Marked(0x41, 6 * 1024)), Line(2, 10, 5000, Marked('b', 8))}),
                       Cluster(1000, {Key(1, 0, Marked(0x42, 100))}), Cluster(2000, {Key(1, 0, Marked(0x43, 100))}),
                       Cluster(3000, {Key(1, 0, Marked(0x44, 100))}), Cluster(4000, {Key(1, 0, Marked(0x45, 100))})});
    cases.push_back({"the look-back of a seek", file, Marked('b', 8), 0, {{PlayStep::kSeek, 0, 300}}});
  }
  return cases;
}

using SourceReadFailuresTest = NoObjectsLeftTest;

TEST_F(SourceReadFailuresTest, AFailedReadBesideTheFramesReachesTheUser) {
  test_support::TempDir dir;
  for (Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const size_t at = Find(c.file, c.found) + c.past;
    ASSERT_LT(at, c.file.size());
    const std::string path = dir.Write("read_failure.mkv", c.file);

    // Whole, the file plays to its end with the same steps.
    const FaultyPlayback whole = PlayWithFaults(path, FaultPlan{}, std::chrono::seconds(20), UINT64_MAX, c.steps);
    ASSERT_EQ(whole.open, S_OK);
    EXPECT_TRUE(whole.ended);
    EXPECT_EQ(whole.error, S_OK);

    FaultPlan plan;
    plan.badFrom = at - 4;  // the block's header and the start of its frame
    plan.badLength = 8;
    plan.readFailure = kReadFailure;
    const FaultyPlayback played = PlayWithFaults(path, plan, std::chrono::seconds(20), UINT64_MAX, c.steps);
    EXPECT_GT(played.faults, 0u);
    EXPECT_FALSE(played.timedOut);
    EXPECT_FALSE(played.lockHeld);
    if (c.steps.empty()) {
      // The source answers every open that fails (but for want of memory, or cancelled) with
      // the code the source resolver knows for a stream this handler cannot open.
      EXPECT_EQ(played.open, MF_E_CANNOT_PARSE_BYTESTREAM) << "the open did not fail";
    } else {
      EXPECT_EQ(played.open, S_OK);
      EXPECT_EQ(played.error, kReadFailure) << "the start did not report the read's failure";
    }
  }
}

}  // namespace
}  // namespace source_test
