// Opening a file: the EBML header check, the segment walk, the records and their defaults.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "mkv/ebml/mkvfile.h"
#include "support/ebml_builder.h"
#include "support/memory_reader.h"
#include "support/mkv_ids.h"

using namespace ebml_test;
using test_support::MemoryReader;

namespace {

// Everything a test needs to open one file built in memory: the reader, the root that parses
// through it, and what Open returned. The whole file is parsed inside the constructor, so a test
// declares one of these and looks at the records at once. The root holds the address of the reader
// member beside it, so the object has to stay where it was built.
struct Opened {
  // With `fullParse` false only the first pass over the Segment runs. `claimedLength` makes the
  // reader report a length other than that of its bytes, which is how AShortReadFailsItsElement
  // gets data that ends before its stated end.
  explicit Opened(Bytes bytes, bool fullParse = true, std::optional<LONGLONG> claimedLength = std::nullopt)
      : reader(std::move(bytes), claimedLength), root(&reader, fullParse) {
    // Kept rather than asserted, because some tests expect the open to fail. Each test compares
    // `hr` itself before it relies on the records.
    hr = root.Open();
  }
  // Declared in front of `root` because members are built in this order and destroyed in reverse:
  // the root gets a reader that already exists, and gives up its hold on it before the reader goes
  // away.
  MemoryReader reader;
  CMkvFileRoot root;
  HRESULT hr;
  const CMkvSegment& segment() const { return root.segment; }
  // Looks only at the first Tracks element, by walking `index` entries into its list. Neither an
  // empty track list nor an index past the last entry is caught, so a test first asserts `hr`, and
  // the sizes where they are in question. Files with several Tracks elements go through
  // TrackNumbers instead.
  const CMkvTrackEntry& track(size_t index = 0) const {
    auto it = root.segment.tracks.front().entries.begin();
    std::advance(it, index);
    return *it;
  }
};

// A braced list of children at the call picks this overload; the one below takes lists put
// together at run time, such as the `children` of a table row.
Bytes File(std::initializer_list<Bytes> segmentChildren) {
  return Cat({EbmlHeader(), Segment(segmentChildren)});
}
Bytes File(const std::vector<Bytes>& segmentChildren) { return Cat({EbmlHeader(), Segment(segmentChildren)}); }

// `position` counts from the first byte of the Segment's payload, not from the start of the file,
// so values from Offsets can be passed in as they are.
Bytes SeekEntry(uint32_t id, uint64_t position) {
  // A fixed 4-byte position, so entries can be written before the offsets are known.
  return Master(ids::Seek, {Binary(ids::SeekID, Id(id)), Uint(ids::SeekPosition, position, 4)});
}

// Offsets of each part from the segment's payload start.
std::vector<uint64_t> Offsets(const std::vector<Bytes>& parts) {
  // The running sum is stored before the part's own size is added, so parts of 10, 20 and 30 bytes
  // give 0, 10 and 30. The total, 60, is not in the result. Callers pass the parts in exactly the
  // order in which they hand them to File, otherwise the seek entries point at the wrong elements.
  std::vector<uint64_t> out;
  uint64_t at = 0;
  for (const Bytes& p : parts) {
    out.push_back(at);
    at += p.size();
  }
  return out;
}

// Cue times go up in tens (0, 10, 20 and so on) and every point names track 1 and cluster position
// 0. That position is only a filler: the tests that use this helper count the elements and points
// and do not seek by them.
Bytes CuesWithPoints(int points) {
  std::vector<Bytes> children;
  for (int i = 0; i < points; ++i)
    children.push_back(Master(ids::CuePoint, {Uint(ids::CueTime, 10u * i),
                                              Master(ids::CueTrackPositions,
                                                     {Uint(ids::CueTrack, 1), Uint(ids::CueClusterPosition, 0)})}));
  return Master(ids::Cues, children);
}

// The smallest list that still yields a record: one file with a name and three bytes of data.
Bytes Attachments() {
  return Master(ids::Attachments, {Master(ids::AttachedFile, {String(ids::FileName, "a.ttf"),
                                                              Binary(ids::FileData, {1, 2, 3})})});
}

// One edition with one atom at time 0, enough for the layout tests, which count Chapters elements.
// Nesting and displays have tests of their own further down.
Bytes Chapters() {
  return Master(ids::Chapters,
                {Master(ids::EditionEntry, {Master(ids::ChapterAtom, {Uint(ids::ChapterTimeStart, 0)})})});
}

}  // namespace

// The DocType must match one of the two known names in full and in lower case, so both a longer
// name and a mere prefix are refused, and so is a header without one. Read version 2 is the
// highest accepted. The header has to begin at byte 0: a single byte in front is enough to refuse
// the file. The two read version rows have no Segment at all, so a missing Segment alone does not
// make the open fail.
TEST(MkvOpen, TheEbmlHeaderDecides) {
  struct Case {
    const char* what;
    Bytes file;
    HRESULT hr;
  } cases[] = {
      {"matroska", Cat({EbmlHeader("matroska"), Segment({Info()})}), S_OK},
      {"webm", Cat({EbmlHeader("webm"), Segment({Info()})}), S_OK},
      {"read version 2", Cat({EbmlHeader("matroska", 2)}), S_OK},
      {"read version 3", Cat({EbmlHeader("matroska", 3)}), E_FAIL},
      {"capitals", Cat({EbmlHeader("WebM")}), E_FAIL},
      {"a further character", Cat({EbmlHeader("matroskax")}), E_FAIL},
      {"a prefix", Cat({EbmlHeader("matr")}), E_FAIL},
      {"no DocType", Master(ids::EBML, {Uint(ids::EBMLVersion, 1), Uint(ids::DocTypeReadVersion, 1)}), E_FAIL},
      {"one byte in front", Cat({Bytes{0x00}, EbmlHeader()}), E_FAIL},
      {"not EBML", Text("RIFF....AVI LIST"), E_FAIL},
      {"three bytes", Bytes{0x1A, 0x45, 0xDF}, E_FAIL},
      {"header with an unreadable size", Bytes{0x1A, 0x45, 0xDF, 0xA3, 0x00, 0x42, 0x82}, E_FAIL},
      {"empty", Bytes{}, E_FAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Opened f(c.file);
    EXPECT_EQ(f.hr, c.hr);
  }
  // The arguments are the read version and then the version, 2 and 4 here. They differ so that a
  // mix-up of the two fields shows, and a version above the read version does not stop the file
  // from opening.
  Opened ok(Cat({EbmlHeader("webm", 2, 4)}));
  EXPECT_EQ(ok.root.DocType, "webm");
  EXPECT_EQ(ok.root.DocTypeReadVersion.value, 2u);
  EXPECT_EQ(ok.root.DocTypeVersion.value, 4u);
  EXPECT_EQ(ok.root.EBMLMaxSizeLength.value, 8u);
  // This file ends after its header, so there is no Tracks element and `track()` must not be
  // called on it.
  EXPECT_TRUE(ok.segment().tracks.empty());
}

// The start time is in units of 100 ns: the first cluster's timecode times TimecodeScale, which is
// in nanoseconds, divided by 100. A timecode of 500 at the default scale of 1000000 gives 5000000,
// half a second. At scale 20832 the timecode 48 gives 999936 / 100 = 9999, with the fraction
// dropped. A missing cluster or a cluster without a Timecode gives 0 and is no error.
TEST(MkvOpen, StartTimeIsTheFirstClusterTime) {
  struct Case {
    const char* what;
    Bytes file;
    int64_t startTime;
  } cases[] = {
      {"no cluster", File({Info()}), 0},
      {"default scale", File({Master(ids::Info, {}), Cluster(500, {})}), 5000000},
      {"scale 20832", File({Info(20832), Cluster(48, {}), Cluster(96, {})}), 48 * 20832 / 100},
      {"cluster without Timecode", File({Info(), Element(ids::Cluster, Uint(0xA7, 0))}), 0},
      {"unknown-size cluster", File({Info(), Cluster(7, {}, true)}), 70000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Opened f(c.file);
    EXPECT_EQ(f.hr, S_OK);
    EXPECT_EQ(f.root.GetStartTime(), c.startTime);
  }
}

// Info values are stored as the file has them: the Duration of 1500 stays in timecode units and is
// not multiplied by the scale, and DateUTC is signed, so -5 survives.
TEST(MkvOpen, InfoFields) {
  Opened f(File({Master(ids::Info, {Uint(ids::TimecodeScale, 20832), Float(ids::Duration, 1500.0),
                                    Int(ids::DateUTC, -5), String(ids::Title, "T\xC3\xAF"),
                                    Binary(ids::SegmentUID, Bytes(16, 0xAB)), String(ids::MuxingApp, "m")})}));
  ASSERT_EQ(f.hr, S_OK);
  const CMkvInfo& info = f.segment().info;
  EXPECT_EQ(info.TimecodeScale.value, 20832u);
  EXPECT_EQ(info.Duration.value, 1500.0);
  EXPECT_EQ(info.DateUTC.value, -5);
  // The title is UTF-8 in the file and wide characters in the record: the two bytes C3 AF become
  // the one character 0xEF, so the result has two characters, not three.
  EXPECT_EQ(info.Title, (CMkvWideString{WCHAR('T'), WCHAR(0xEF)}));
  EXPECT_EQ(info.SegmentUID.size(), 16u);
  EXPECT_TRUE(info.WritingApp.empty());

  // A field with a default counts as set even when the file does not have it, so `isSet` on
  // TimecodeScale does not tell whether the element was there. Duration has no default and stays
  // unset, which a caller can test for.
  Opened defaults(File({Master(ids::Info, {})}));
  EXPECT_EQ(defaults.segment().info.TimecodeScale.value, 1000000u);
  EXPECT_TRUE(defaults.segment().info.TimecodeScale.isSet);
  EXPECT_FALSE(defaults.segment().info.Duration.isSet);
}

// Four entries show the cases side by side: a plain video track, an audio track with nearly
// everything filled in, an entry with no children, and one whose frame duration comes under a
// second ID.
TEST(MkvOpen, TrackEntriesAndTheirDefaults) {
  // The three flags written by number differ on purpose: 0x55AB says 1, 0x55AE says 0, and 0x55AF
  // has no payload. The flag for the visually impaired is left out, so the checks below can tell
  // "said to be 0" from "not said".
  Bytes full = TrackEntry(
      2, ids::kTrackAudio, "A_AAC",
      {Uint(ids::FlagDefault, 0), String(ids::Language, "ger"), String(ids::Name, "Stereo"),
       String(0x22B59D, "de-CH"), Uint(ids::FlagForced, 1), Uint(0x55AB, 1), Uint(0x55AE, 0),
       Element(0x55AF, {}),
       Binary(ids::CodecPrivate, {0x12, 0x10}), Uint(ids::DefaultDuration, 21333333),
       Float(ids::TrackTimecodeScale, 1.0), Uint(ids::MaxBlockAdditionID, 0),
       Uint(ids::CodecDelay, 6500000), Uint(ids::SeekPreRoll, 80000000),
       Master(ids::Audio, {Float(ids::SamplingFrequency, 48000.0, 4), Uint(ids::Channels, 6),
                           Uint(ids::BitDepth, 16), Uint(0x7D7B, 1)})});
  Opened f(File({Info(), Tracks({VideoTrack(1, "V_MPEG4/ISO/AVC", 320, 240), full,
                                 Element(ids::TrackEntry, {}),
                                 TrackEntry(4, ids::kTrackVideo, "V_VP8", {Uint(0x2383E3, 40000000)})})}));
  ASSERT_EQ(f.hr, S_OK);
  ASSERT_EQ(f.segment().tracks.size(), 1u);
  // Asserted, not just expected, because `track(3)` below would otherwise step past the end of the
  // list. It also shows that the entry without children is kept as a record.
  ASSERT_EQ(f.segment().tracks.front().entries.size(), 4u);

  const CMkvTrackEntry& video = f.track(0);
  EXPECT_EQ(video.TrackNumber.value, 1u);
  EXPECT_TRUE(video.CodecID.TextEquals("V_MPEG4/ISO/AVC"));
  EXPECT_EQ(video.Video.PixelWidth.value, 320u);
  EXPECT_EQ(video.Video.PixelHeight.value, 240u);
  EXPECT_TRUE(video.Language.empty());  // no "eng" default
  EXPECT_EQ(video.FlagDefault.value, 1u);
  EXPECT_TRUE(video.FlagDefault.isSet);
  // There is no default for this field, so its value is 0.0 while it is unset. Code that
  // multiplies timestamps by it must look at `isSet` first, or every time becomes 0.
  EXPECT_FALSE(video.TrackTimecodeScale.isSet);
  EXPECT_EQ(video.TrackTimecodeScale.value, 0.0);
  // The Audio defaults are filled in for a video track too, and count as set. Whether a track is
  // audio is therefore told by TrackType and not by these fields.
  EXPECT_EQ(video.Audio.SamplingFrequency.value, 8000.0);  // no Audio element
  EXPECT_TRUE(video.Audio.SamplingFrequency.isSet);
  EXPECT_EQ(video.Audio.Channels.value, 1u);

  const CMkvTrackEntry& audio = f.track(1);
  EXPECT_EQ(audio.TrackType.value, ids::kTrackAudio);
  EXPECT_EQ(audio.FlagDefault.value, 0u);
  EXPECT_EQ(audio.Language, "ger");
  EXPECT_EQ(audio.Name, (CMkvWideString{'S', 't', 'e', 'r', 'e', 'o'}));
  EXPECT_EQ(audio.CodecPrivate.size(), 2u);
  EXPECT_EQ(audio.DefaultDuration.value, 21333333u);
  EXPECT_EQ(audio.TrackTimecodeScale.value, 1.0);
  EXPECT_EQ(audio.Audio.SamplingFrequency.value, 48000.0);
  EXPECT_EQ(audio.Audio.Channels.value, 6u);
  EXPECT_EQ(audio.Audio.BitDepth.value, 16u);
  // ChannelPositions is binary data, so this is a count of bytes: the value 1 was written as a
  // one-byte payload.
  EXPECT_EQ(audio.Audio.ChannelPositions.size(), 1u);
  EXPECT_EQ(audio.LanguageBCP47, "de-CH");
  // The flags answer two separate questions: IsSet tells whether the track says anything about the
  // flag, Value tells what it says. Value is false both for a flag said to be 0 and for one that
  // is absent, so only the two together tell these cases apart.
  EXPECT_TRUE(audio.Flags.Value(CMkvTrackFlags::Forced));
  EXPECT_TRUE(audio.Flags.Value(CMkvTrackFlags::HearingImpaired));
  EXPECT_TRUE(audio.Flags.IsSet(CMkvTrackFlags::Original));  // said, and 0
  EXPECT_FALSE(audio.Flags.Value(CMkvTrackFlags::Original));
  EXPECT_TRUE(audio.Flags.IsSet(CMkvTrackFlags::Commentary));  // an empty payload is 0, as for any integer
  EXPECT_FALSE(audio.Flags.Value(CMkvTrackFlags::Commentary));
  EXPECT_FALSE(audio.Flags.IsSet(CMkvTrackFlags::VisualImpaired));
  EXPECT_EQ(audio.CodecDelay.value, 6500000u);
  EXPECT_EQ(audio.SeekPreRoll.value, 80000000u);
  EXPECT_FALSE(video.SeekPreRoll.isSet);

  const CMkvTrackEntry& empty = f.track(2);  // a TrackEntry with no children: all defaults
  // Without a TrackNumber no block can be matched to this entry, yet it is in the list. Whoever
  // goes through the entries has to check `isSet` rather than take the number as given.
  EXPECT_FALSE(empty.TrackNumber.isSet);
  EXPECT_TRUE(empty.CodecID.empty());
  EXPECT_TRUE(empty.CodecID.TextEquals(""));
  EXPECT_EQ(empty.FlagEnabled.value, 1u);
  EXPECT_EQ(empty.FlagLacing.value, 1u);
  EXPECT_FALSE(empty.Flags.Value(CMkvTrackFlags::Forced));  // FlagForced defaults to 0
  EXPECT_TRUE(empty.LanguageBCP47.empty());

  EXPECT_EQ(f.track(3).DefaultDuration.value, 40000000u);  // the other ID, directly in the entry
}

// An Audio element that is present but lacks these fields must end up with the same defaults as an
// absent one. OutputSamplingFrequency is left unset and is not filled in from SamplingFrequency,
// so that fallback is up to the caller.
TEST(MkvOpen, AudioWithoutFrequencyOrChannelsKeepsTheDefaults) {
  Opened f(File({Tracks({TrackEntry(1, ids::kTrackAudio, "A_MPEG/L3", {Master(ids::Audio, {Uint(ids::BitDepth, 8)})})})}));
  ASSERT_EQ(f.hr, S_OK);
  EXPECT_EQ(f.track().Audio.SamplingFrequency.value, 8000.0);
  EXPECT_TRUE(f.track().Audio.SamplingFrequency.isSet);
  EXPECT_EQ(f.track().Audio.Channels.value, 1u);
  EXPECT_TRUE(f.track().Audio.Channels.isSet);
  EXPECT_FALSE(f.track().Audio.OutputSamplingFrequency.isSet);
}

TEST(MkvOpen, VideoColourAndFieldOrder) {
  // Only the red primary, one white point coordinate and the luminance range are written. The
  // other coordinates stay out so that the test can check that they are reported as unset, not as
  // 0. The white point alone is a 4-byte float.
  const Bytes mastering = Master(0x55D0, {Float(0x55D1, 0.708), Float(0x55D2, 0.292), Float(0x55D7, 0.3127, 4),
                                          Float(0x55D9, 1000.0), Float(0x55DA, 0.005)});
  const Bytes colour = Master(0x55B0, {Uint(0x55B1, 9), Uint(0x55B2, 10), Uint(0x55B7, 1), Uint(0x55B8, 2),
                                       Uint(0x55B9, 1), Uint(0x55BA, 16), Uint(0x55BB, 9), Uint(0x55BC, 1000),
                                       Uint(0x55BD, 400), mastering});
  Opened f(File({Tracks({TrackEntry(1, ids::kTrackVideo, "V_MPEGH/ISO/HEVC",
                                    {Master(ids::Video, {Uint(0xB0, 3840), Uint(0x9A, 1), Uint(0x9D, 6), colour})}),
                         VideoTrack(2, "V_VP9", 320, 240)})}));
  ASSERT_EQ(f.hr, S_OK);
  const CMkvVideo& video = f.track(0).Video;
  EXPECT_EQ(video.FlagInterlaced.value, 1u);
  EXPECT_EQ(video.FieldOrder.value, 6u);
  const CMkvColour& c = video.Colour;
  // Colour and its mastering metadata each have a flag of their own for "the element was there",
  // since an element may be present with few or none of its fields set.
  EXPECT_TRUE(c.present);
  EXPECT_EQ(c.MatrixCoefficients.value, 9u);
  EXPECT_EQ(c.BitsPerChannel.value, 10u);
  EXPECT_EQ(c.ChromaSitingHorz.value, 1u);
  EXPECT_EQ(c.ChromaSitingVert.value, 2u);
  EXPECT_EQ(c.Range.value, 1u);
  EXPECT_EQ(c.TransferCharacteristics.value, 16u);
  EXPECT_EQ(c.Primaries.value, 9u);
  EXPECT_EQ(c.MaxCLL.value, 1000u);
  EXPECT_EQ(c.MaxFALL.value, 400u);
  EXPECT_TRUE(c.hasMasteringMetadata);
  EXPECT_EQ(c.MasteringMetadata.PrimaryRChromaticityX.value, 0.708);
  EXPECT_EQ(c.MasteringMetadata.PrimaryRChromaticityY.value, 0.292);
  // Compared as float because 0.3127 stored in 4 bytes and widened to double is no longer equal to
  // the double 0.3127. The neighbouring values were written in 8 bytes and can be compared
  // exactly.
  EXPECT_FLOAT_EQ(static_cast<float>(c.MasteringMetadata.WhitePointChromaticityX.value), 0.3127f);
  EXPECT_FALSE(c.MasteringMetadata.PrimaryGChromaticityX.isSet);
  EXPECT_EQ(c.MasteringMetadata.LuminanceMax.value, 1000.0);
  EXPECT_EQ(c.MasteringMetadata.LuminanceMin.value, 0.005);

  const CMkvVideo& plain = f.track(1).Video;  // no Colour element
  // The second track checks that nothing of the first track's colour data is carried over into an
  // entry that has no Colour element.
  EXPECT_FALSE(plain.Colour.present);
  EXPECT_FALSE(plain.Colour.Primaries.isSet);
  EXPECT_FALSE(plain.FieldOrder.isSet);
}

// Where the header elements lie decides which of them the segment walk reaches.
TEST(MkvOpen, SegmentLayouts) {
  // These parts are shared by all the layouts below; only their order and the seek entries differ.
  // Both clusters are empty, so a layout's outcome depends on where the elements lie and not on
  // any blocks.
  const Bytes info = Info(), tracks = Tracks({VideoTrack(1, "V_VP8", 64, 48)});
  const Bytes c1 = Cluster(0, {}), c2 = Cluster(40, {});
  const Bytes cues = CuesWithPoints(2), attachments = Attachments(), chapters = Chapters();

  {  // SeekHead, Info, Tracks, Clusters, Cues, Attachments, Chapters: the first pass stops after
     // Tracks, the rest comes through the SeekHead.
    Bytes seekHead = Master(ids::SeekHead, {SeekEntry(ids::Info, 0), SeekEntry(ids::Tracks, 0),
                                            SeekEntry(ids::Cues, 0), SeekEntry(ids::Attachments, 0),
                                            SeekEntry(ids::Chapters, 0)});
    // Built in two steps, because a SeekHead has to name offsets that depend on its own size. The
    // placeholder has the final size, so `at` stays valid for the real one: at[1] is Info, at[2]
    // Tracks, at[3] the first cluster, at[5] the Cues. An entry added to one version must be added
    // to the other as well, or every offset is off.
    auto at = Offsets({seekHead, info, tracks, c1, c2, cues, attachments, chapters});
    seekHead = Master(ids::SeekHead, {SeekEntry(ids::Info, at[1]), SeekEntry(ids::Tracks, at[2]),
                                      SeekEntry(ids::Cues, at[5]), SeekEntry(ids::Attachments, at[6]),
                                      SeekEntry(ids::Chapters, at[7])});
    Bytes file = File({seekHead, info, tracks, c1, c2, cues, attachments, chapters});
    // Cues and Attachments lie behind the clusters here, so their being empty shows that the seek
    // index is not followed in this mode. Tracks comes before the clusters and is read either way.
    Opened headersOnly(file, false);  // without a full parse only the first pass runs
    ASSERT_EQ(headersOnly.hr, S_OK);
    EXPECT_EQ(headersOnly.segment().tracks.size(), 1u);
    EXPECT_TRUE(headersOnly.segment().cues.empty());
    EXPECT_TRUE(headersOnly.segment().attachments.empty());

    Opened f(file);
    ASSERT_EQ(f.hr, S_OK);
    EXPECT_EQ(f.segment().seekHeads.size(), 1u);
    EXPECT_EQ(f.segment().tracks.size(), 1u);
    ASSERT_EQ(f.segment().cues.size(), 1u);
    EXPECT_EQ(f.segment().cues.front().points.size(), 2u);
    ASSERT_EQ(f.segment().attachments.size(), 1u);
    EXPECT_EQ(f.segment().chapters.size(), 1u);
    // The first pass read no cluster header: nothing was read between Tracks and the Cues.
    const uint64_t clustersBegin = f.segment().dataPos + at[3], clustersEnd = f.segment().dataPos + at[5];
    // Checks where each reader call begins, not how far it reaches. A call that starts ahead of
    // the clusters and runs into them passes, and so does one that starts within 8 bytes of the
    // first cluster's beginning.
    for (const auto& call : f.reader.calls) {
      if (static_cast<uint64_t>(call.position) == clustersBegin) continue;  // the start time's cluster
      if (static_cast<uint64_t>(call.position) > clustersBegin + 8 && static_cast<uint64_t>(call.position) < clustersEnd)
        ADD_FAILURE() << "read inside the clusters at " << call.position;
    }
  }
  {  // Info, Tracks, Clusters, Cues, Attachments, Chapters without a SeekHead: the first pass
     // walks to the end and keeps what it meets, Cues, Attachments and Chapters alike.
    Opened f(File({info, tracks, c1, c2, cues, attachments, chapters}));
    // The first pass stops at a Cluster only once it has met a SeekHead as well as Info and
    // Tracks. With none in this file that condition is not fulfilled, and the walk goes over both
    // clusters.
    ASSERT_EQ(f.hr, S_OK);
    EXPECT_EQ(f.segment().tracks.size(), 1u);
    EXPECT_EQ(f.segment().cues.size(), 1u);
    ASSERT_EQ(f.segment().attachments.size(), 1u);
    EXPECT_EQ(f.segment().attachments.front().files.size(), 1u);
    EXPECT_EQ(f.segment().chapters.size(), 1u);
  }
  {  // Two Cues elements, both reached through the seek index and the same-ID walk.
    Bytes seekHead = Master(ids::SeekHead, {SeekEntry(ids::Cues, 0)});
    auto at = Offsets({seekHead, info, tracks, cues, c1, cues});
    // Only the first Cues element is listed; the second lies behind the cluster and is found by
    // going on from the first to the next sibling with the same ID. The expected count of 2 also
    // means that an element reachable in more than one way is recorded once.
    seekHead = Master(ids::SeekHead, {SeekEntry(ids::Cues, at[3])});
    Opened f(File({seekHead, info, tracks, cues, c1, cues}));
    ASSERT_EQ(f.hr, S_OK);
    EXPECT_EQ(f.segment().cues.size(), 2u);
  }
  {  // Two Segments: only the first is read, with or without a SegmentUID.
    // The second Segment repeats the Tracks, so if it were read the count would be 2 instead of 1.
    Bytes withUid = Master(ids::Info, {Binary(ids::SegmentUID, Bytes(16, 1))});
    Opened f(Cat({EbmlHeader(), Segment({withUid, tracks}), Segment({info, tracks})}));
    ASSERT_EQ(f.hr, S_OK);
    EXPECT_EQ(f.segment().tracks.size(), 1u);
    // Without one neither: the later Segment adds nothing and moves no position of the first's.
    const Bytes first = Segment({info, tracks}), second = Segment({info, tracks, c1});
    Opened g(Cat({EbmlHeader(), first, second}));
    ASSERT_EQ(g.hr, S_OK);
    EXPECT_EQ(g.segment().tracks.size(), 1u);
    // The first Segment's payload begins after the EBML header and the Segment's own ID and size.
    // The length of that ID and size is what remains of `first` when the payload, Info and Tracks,
    // is taken away. The second Segment has a cluster more, so its size could not pass for the
    // first one's.
    EXPECT_EQ(g.segment().dataPos, EbmlHeader().size() + first.size() - info.size() - tracks.size());
    EXPECT_EQ(g.segment().size, info.size() + tracks.size());
  }
}

// A SeekHead that lists a second one near the end: both are parsed; entries that point back
// are not followed again.
TEST(MkvOpen, SeekHeadChains) {
  // The first SeekHead leads to the second, and the second points both at the first and at itself.
  // If positions already visited were followed again, the open would not come to an end or would
  // list the same SeekHead several times.
  const Bytes info = Info(), tracks = Tracks({VideoTrack(1, "V_VP8", 64, 48)}), c1 = Cluster(0, {});
  const Bytes cues = CuesWithPoints(1), attachments = Attachments();
  Bytes head1 = Master(ids::SeekHead, {SeekEntry(ids::Info, 0), SeekEntry(ids::Tracks, 0), SeekEntry(ids::SeekHead, 0)});
  Bytes head2 = Master(ids::SeekHead, {SeekEntry(ids::Cues, 0), SeekEntry(ids::Attachments, 0),
                                       SeekEntry(ids::SeekHead, 0), SeekEntry(ids::SeekHead, 0)});
  auto at = Offsets({head1, info, tracks, c1, cues, attachments, head2});
  head1 = Master(ids::SeekHead, {SeekEntry(ids::Info, at[1]), SeekEntry(ids::Tracks, at[2]), SeekEntry(ids::SeekHead, at[6])});
  // at[0] is the first SeekHead and at[6] this one. Cues and Attachments are listed only here, so
  // finding them below proves that the second SeekHead was not just parsed but followed.
  head2 = Master(ids::SeekHead, {SeekEntry(ids::Cues, at[4]), SeekEntry(ids::Attachments, at[5]),
                                 SeekEntry(ids::SeekHead, at[0]), SeekEntry(ids::SeekHead, at[6])});
  Opened f(File({head1, info, tracks, c1, cues, attachments, head2}));
  ASSERT_EQ(f.hr, S_OK);
  EXPECT_EQ(f.segment().seekHeads.size(), 2u);
  EXPECT_EQ(f.segment().cues.size(), 1u);
  EXPECT_EQ(f.segment().attachments.size(), 1u);
  // All four entries are kept in the record, the two that are not followed included. The count
  // also identifies this as the second SeekHead, as the first has three.
  EXPECT_EQ(f.segment().seekHeads.back().seeks.size(), 4u);
}

TEST(MkvOpen, CuesAndAttachments) {
  // The first point is plain. The second has no CueTime but two track positions, one with a block
  // number and one with a reference (0xDB holding the time 0x96), so each level of the nested
  // lists is checked with more than its simplest content.
  Bytes cues = Master(ids::Cues, {Master(ids::CuePoint, {Uint(ids::CueTime, 0),
                                                         Master(ids::CueTrackPositions, {Uint(ids::CueTrack, 1),
                                                                                         Uint(ids::CueClusterPosition, 100)})}),
                                  Master(ids::CuePoint, {Master(ids::CueTrackPositions, {Uint(ids::CueTrack, 1),
                                                                                         Uint(ids::CueClusterPosition, 200),
                                                                                         Uint(ids::CueBlockNumber, 3)}),
                                                         Master(ids::CueTrackPositions, {Uint(ids::CueTrack, 2),
                                                                                         Uint(ids::CueClusterPosition, 300),
                                                                                         Master(0xDB, {Uint(0x96, 7)})})})});
  // FileData written as a header; its 200000 payload bytes follow the masters, and none is read.
  Bytes big = Cat({Id(ids::FileData), Size(200000, 4)});
  // `big` ends right after the size field, so the masters around it close before the 200000 bytes
  // it announces. The record has to take the size from the header, not from the room left in the
  // parent.
  Bytes attachments = Master(ids::Attachments, {Master(ids::AttachedFile, {String(ids::FileName, "f.ttf"),
                                                                           String(ids::FileMimeType, "font/ttf"),
                                                                           Uint(ids::FileUID, 9), big})});
  // The first pass meets the Cues; the Attachments come through the seek index.
  Bytes seekHead = Master(ids::SeekHead, {SeekEntry(ids::Attachments, 0)});
  // at[4] is the Attachments element: SeekHead, Info, Cues and Tracks come before it. Info() and
  // Tracks({}) are built anew for the file and must give the same bytes as here for the offset to
  // hold.
  auto at = Offsets({seekHead, Info(), cues, Tracks({}), attachments});
  seekHead = Master(ids::SeekHead, {SeekEntry(ids::Attachments, at[4])});
  // The filler directly behind the Attachments stands where the payload would be. The bytes can
  // really be read, so the check on call lengths at the end means that the parser left them alone,
  // not that there was nothing to read.
  Bytes file = Cat({EbmlHeader(), Segment({seekHead, Info(), cues, Tracks({}), attachments, Bytes(200000, 0x55)})});
  Opened f(file);
  ASSERT_EQ(f.hr, S_OK);

  ASSERT_EQ(f.segment().cues.size(), 1u);
  const CMkvCues& c = f.segment().cues.front();
  ASSERT_EQ(c.points.size(), 2u);
  EXPECT_TRUE(c.points.front().CueTime.isSet);
  const CMkvCuePoint& second = c.points.back();
  EXPECT_FALSE(second.CueTime.isSet);  // listed all the same
  ASSERT_EQ(second.trackPositions.size(), 2u);
  EXPECT_EQ(second.trackPositions.front().CueClusterPosition.value, 200u);
  EXPECT_EQ(second.trackPositions.front().CueBlockNumber.value, 3u);
  EXPECT_EQ(second.trackPositions.back().CueTrack.value, 2u);
  ASSERT_EQ(second.trackPositions.back().references.size(), 1u);
  EXPECT_EQ(second.trackPositions.back().references.front().CueRefTime.value, 7u);

  ASSERT_EQ(f.segment().attachments.size(), 1u);
  ASSERT_EQ(f.segment().attachments.front().files.size(), 1u);
  const CMkvAttachedFile& a = f.segment().attachments.front().files.front();
  EXPECT_EQ(a.FileMimeType, "font/ttf");
  EXPECT_EQ(a.FileUID.value, 9u);
  EXPECT_EQ(a.dataSize, 200000u);
  // Only the place and size of the attachment are recorded. The filler is the last thing in the
  // file, so its start is the file's size less 200000.
  EXPECT_EQ(a.dataPos, file.size() - 200000);
  // The limit of 1000 leaves room for small reads and read-ahead, while a single read of the
  // payload would be 200000 bytes long.
  for (const auto& call : f.reader.calls) EXPECT_LT(call.length, 1000) << "a payload was read";
}

// 3 GiB is 3221225472, more than a signed 32-bit number can hold (2147483647), so a size squeezed
// into one on its way to the record would come out wrong.
TEST(MkvOpen, AttachmentSizesAreKeptInFull) {
  // 3 GiB of FileData: only its header is in the data (the payload lies past the end).
  Bytes attachments = Master(ids::Attachments, {Master(ids::AttachedFile, {Cat({Id(ids::FileData), Size(3ull << 30, 8)})})});
  Bytes seekHead = Master(ids::SeekHead, {SeekEntry(ids::Attachments, 0)});
  auto at = Offsets({seekHead, Info(), Tracks({}), attachments});
  seekHead = Master(ids::SeekHead, {SeekEntry(ids::Attachments, at[3])});
  Opened f(File({seekHead, Info(), Tracks({}), attachments}));
  ASSERT_EQ(f.hr, S_OK);
  ASSERT_EQ(f.segment().attachments.size(), 1u);
  const CMkvAttachedFile& a = f.segment().attachments.front().files.front();
  // The size is what the element's header says and is not checked against the length of the file,
  // which is far shorter here, and the open still succeeds. Code that reads the attachment must
  // expect the data to end early.
  EXPECT_EQ(a.dataSize, 3ull << 30);
  EXPECT_TRUE(a.FileMimeType.empty());
}

TEST(MkvOpen, Chapters) {
  // Puts the start time in front of whatever else the atom holds. The start times 1, 2 and 3 serve
  // as labels, so that the checks below can tell the levels apart.
  auto atom = [](uint64_t start, std::vector<Bytes> more) {
    more.insert(more.begin(), Uint(ids::ChapterTimeStart, start));
    return Master(ids::ChapterAtom, more);
  };
  Bytes display1 = Master(ids::ChapterDisplay, {String(ids::ChapString, "One")});
  Bytes display2 = Master(ids::ChapterDisplay, {String(ids::ChapString, "Zwei"), String(ids::ChapLanguage, "ger")});
  Bytes nested = atom(1, {display1, display2, atom(2, {atom(3, {})})});
  Bytes chapters = Master(ids::Chapters, {Master(ids::EditionEntry, {Uint(0x45BC, 12345), nested})});
  Bytes seekHead = Master(ids::SeekHead, {SeekEntry(ids::Chapters, 0)});
  auto at = Offsets({seekHead, Info(), Tracks({}), chapters});
  seekHead = Master(ids::SeekHead, {SeekEntry(ids::Chapters, at[3])});
  Opened f(File({seekHead, Info(), Tracks({}), chapters}));
  ASSERT_EQ(f.hr, S_OK);
  ASSERT_EQ(f.segment().chapters.size(), 1u);
  ASSERT_EQ(f.segment().chapters.front().editions.size(), 1u);
  // An edition is held in the same type as an atom, and its `atoms` are the top-level chapters.
  // That is why the chapter fields ChapterFlagEnabled and ChapterFlagHidden are there with their
  // defaults although the file gives the edition neither.
  const CMkvChapterAtom& edition = f.segment().chapters.front().editions.front();
  EXPECT_TRUE(edition.ChapterUID.isSet);  // random, whatever the EditionUID says
  EXPECT_LT(edition.ChapterUID.value, 32768u);
  EXPECT_EQ(edition.ChapterFlagEnabled.value, 1u);
  EXPECT_EQ(edition.ChapterFlagHidden.value, 0u);
  ASSERT_EQ(edition.atoms.size(), 1u);
  const CMkvChapterAtom& level1 = edition.atoms.front();
  EXPECT_EQ(level1.ChapterTimeStart.value, 1u);
  ASSERT_EQ(level1.displays.size(), 2u);
  // A chapter display without a language becomes "eng", unlike a track, whose Language stays empty
  // when the file does not give one.
  EXPECT_EQ(level1.displays.front().ChapLanguage, "eng");
  EXPECT_EQ(level1.displays.back().ChapLanguage, "ger");
  ASSERT_EQ(level1.atoms.size(), 1u);
  ASSERT_EQ(level1.atoms.front().atoms.size(), 1u);
  EXPECT_EQ(level1.atoms.front().atoms.front().ChapterTimeStart.value, 3u);
  EXPECT_TRUE(level1.atoms.front().atoms.front().atoms.empty());
}

// A crafted file with chapter atoms nested far deeper than any real one: they are read down to
// 64 levels and skipped below, instead of exhausting the stack.
TEST(MkvOpen, ChapterNestingIsBounded) {
  Bytes atom = Master(ids::ChapterAtom, {Uint(ids::ChapterTimeStart, 0)});
  // Wraps from the inside out: the innermost atom has time 0 and the outermost 4999, so there are
  // 5000 levels in all.
  for (int level = 1; level < 5000; ++level) atom = Master(ids::ChapterAtom, {Uint(ids::ChapterTimeStart, level), atom});
  Bytes chapters = Master(ids::Chapters, {Master(ids::EditionEntry, {atom})});
  Bytes seekHead = Master(ids::SeekHead, {SeekEntry(ids::Chapters, 0)});
  auto at = Offsets({seekHead, Info(), Tracks({}), chapters});
  seekHead = Master(ids::SeekHead, {SeekEntry(ids::Chapters, at[3])});
  Opened f(File({seekHead, Info(), Tracks({}), chapters}));
  ASSERT_EQ(f.hr, S_OK);
  ASSERT_EQ(f.segment().chapters.size(), 1u);
  int depth = 0;
  // The edition itself is the starting point and is not counted. `depth` goes up by one for each
  // atom below it, so 64 means 64 nested atoms. Levels beyond that are dropped without making the
  // open fail, so a caller cannot tell from `hr` that chapters are missing.
  const CMkvChapterAtom* a = &f.segment().chapters.front().editions.front();
  while (!a->atoms.empty()) {
    a = &a->atoms.front();
    ++depth;
  }
  EXPECT_EQ(depth, 64);
}

// Each row gives a track its encodings, applies them to the two bytes 65 88 and compares the
// outcome. The scope is a set of bits: 1 for frames, 2 for codec private data, 3 for both. An
// encoding whose scope does not include the one asked for is passed over, and the call still
// reports success with the data unchanged.
TEST(MkvOpen, ContentEncodings) {
  auto encoding = [](uint64_t order, uint64_t scope, uint64_t type, std::vector<Bytes> more) {
    std::vector<Bytes> children{Uint(ids::ContentEncodingOrder, order), Uint(ids::ContentEncodingScope, scope),
                                Uint(ids::ContentEncodingType, type)};
    children.insert(children.end(), more.begin(), more.end());
    return Master(ids::ContentEncoding, children);
  };
  // Algorithm 3 is header stripping: the settings hold the bytes that were cut from the front of
  // each frame, and undoing it puts them back there.
  auto stripping = [](Bytes prefix) {
    return Master(ids::ContentCompression, {Uint(ids::ContentCompAlgo, 3), Binary(ids::ContentCompSettings, prefix)});
  };
  struct Case {
    const char* what;
    std::vector<Bytes> encodings;
    // The scope asked for in the call, which may differ from the scope written in the encoding.
    uint64_t scope;
    bool result;
    Bytes after;
  } cases[] = {
      {"none", {}, 1, true, {0x65, 0x88}},
      {"header stripping on frames", {encoding(0, 1, 0, {stripping({0, 0, 1})})}, 1, true, {0, 0, 1, 0x65, 0x88}},
      {"header stripping, codec private asked", {encoding(0, 1, 0, {stripping({0, 0, 1})})}, 2, true, {0x65, 0x88}},
      // Every encoding is undone, from the highest order down: the lowest order is undone last.
      {"every order, the highest first",
       {encoding(0, 1, 0, {stripping({0xA})}), encoding(1, 1, 0, {stripping({0xB})})}, 1, true, {0xA, 0xB, 0x65, 0x88}},
      {"order, not file order",
       {encoding(1, 1, 0, {stripping({0xB})}), encoding(0, 1, 0, {stripping({0xA})})}, 1, true, {0xA, 0xB, 0x65, 0x88}},
      {"encryption", {encoding(0, 1, 1, {Master(ids::ContentEncryption, {Uint(0x47E1, 5)})})}, 1, false, {0x65, 0x88}},
      {"zlib over data that is no zlib stream",
       {encoding(0, 3, 0, {Master(ids::ContentCompression, {Uint(ids::ContentCompAlgo, 0)})})}, 2, false, {0x65, 0x88}},
      {"unknown type passed over", {encoding(0, 1, 7, {}), encoding(1, 1, 9, {})}, 1, true, {0x65, 0x88}},
      {"defaults: order 0, scope 1, zlib", {Master(ids::ContentEncoding, {})}, 1, false, {0x65, 0x88}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes list = Master(ids::ContentEncodings, c.encodings);
    // Even the rows that cannot be decoded open with S_OK. An encoding that is not supported
    // concerns its track and not the whole file.
    Opened f(File({Tracks({TrackEntry(1, ids::kTrackVideo, "V_MPEG4/ISO/ASP", {list})})}));
    ASSERT_EQ(f.hr, S_OK);
    const Bytes frame = {0x65, 0x88};
    CMkvByteArray buffer;
    ASSERT_EQ(buffer.Assign(frame), S_OK);
    // For the two rows with orders 0 and 1, order 1 is undone first and gives 0B 65 88, then order
    // 0 gives 0A 0B 65 88. Sorting by file position instead would turn the row with the entries
    // swapped into 0B 0A 65 88.
    EXPECT_EQ(f.track().ApplyContentEncodings(buffer, c.scope), c.result);
    // After a failure the content of the buffer is left open, so `after` counts only in the rows
    // that succeed. A caller should not use the frame when the call returns false.
    if (c.result) { EXPECT_EQ(Bytes(buffer.span().begin(), buffer.span().end()), c.after); }
  }
  Opened f(File({Tracks({TrackEntry(1, ids::kTrackVideo, "V_X",
                                    {Master(ids::ContentEncodings, {encoding(2, 3, 1, {Master(ids::ContentEncryption, {Uint(0x47E1, 5), Binary(0x47E2, {1, 2})})})})})})}));
  const CMkvContentEncoding& e = f.track().ContentEncodings.front();
  EXPECT_EQ(e.ContentEncodingOrder.value, 2u);
  EXPECT_EQ(e.ContentEncAlgo.value, 5u);
  EXPECT_EQ(e.ContentEncKeyID.size(), 2u);
  // An encryption entry still has the compression algorithm at its default of 0, which means zlib,
  // and marked as set. The encoding's type has to be looked at before this field means anything.
  EXPECT_EQ(e.ContentCompAlgo.value, 0u);
  EXPECT_TRUE(e.ContentCompAlgo.isSet);
}

// No element ID starts with a zero byte, so the five zeros make an unreadable header between Info
// and Tracks. The walk has to look for the next known element instead of ending there.
TEST(MkvOpen, DamageInsideTheSegmentIsSkipped) {
  Bytes tracks = Tracks({VideoTrack(1, "V_VP8", 64, 48)});
  Bytes file = File({Info(), Bytes{0x00, 0x00, 0x00, 0x00, 0x00}, tracks, Cluster(3, {})});
  Opened f(file);
  ASSERT_EQ(f.hr, S_OK);
  ASSERT_EQ(f.segment().tracks.size(), 1u);
  EXPECT_EQ(f.track().TrackNumber.value, 1u);
  // A timecode of 3 at a scale of 1000000 is 3 * 1000000 / 100 = 30000. This shows that the walk
  // carried on past Tracks to the cluster as well.
  EXPECT_EQ(f.root.GetStartTime(), 30000);
}

// Track numbers over every Tracks element read, in order.
std::vector<uint64_t> TrackNumbers(const CMkvSegment& segment) {
  // Keeps file order and repeats, so a Tracks element read twice would show up as a number listed
  // twice.
  std::vector<uint64_t> numbers;
  for (const CMkvTracks& list : segment.tracks)
    for (const CMkvTrackEntry& entry : list.entries) numbers.push_back(entry.TrackNumber.value);
  return numbers;
}

// The first pass reads every header element it meets, however many of a kind and in whatever
// order; it ends at the first Cluster once Info, a SeekHead and Tracks have all been met, and the
// seek index leads on from there.
TEST(MkvOpen, FirstPassReadsEveryHeaderElementItMeets) {
  // An empty SeekHead still counts as one that was met. The rows that use it therefore end their
  // first pass at the first cluster and have no entries to follow from there, which leaves only
  // what the first pass itself has read.
  const Bytes info = Info(), c1 = Cluster(0, {}), c2 = Cluster(40, {});
  const Bytes video = Tracks({VideoTrack(1, "V_VP8", 64, 48)});
  const Bytes audio = Tracks({AudioTrack(2, "A_VORBIS", 48000, 2)});
  const Bytes emptyHead = Master(ids::SeekHead, {});
  // A second Tracks behind the clusters, listed twice in the seek index, and the first one too.
  Bytes head = Master(ids::SeekHead, {SeekEntry(ids::Tracks, 0), SeekEntry(ids::Tracks, 0), SeekEntry(ids::Tracks, 0)});
  // at[2] is the video Tracks in front of the cluster and at[4] the audio Tracks behind it. The
  // first pass already reads the former, and the latter is listed twice, so {1, 2} is the result
  // only if a position already read is not read again.
  auto at = Offsets({head, info, video, c1, audio});
  head = Master(ids::SeekHead, {SeekEntry(ids::Tracks, at[2]), SeekEntry(ids::Tracks, at[4]), SeekEntry(ids::Tracks, at[4])});

  struct Case {
    const char* what;
    std::vector<Bytes> children;
    std::vector<uint64_t> tracks;
    size_t attachments, chapters;
  } cases[] = {
      {"SeekHead, SeekHead, Info, Tracks", {emptyHead, emptyHead, info, video, c1, c2}, {1}, 0, 0},
      {"two Tracks in a row", {emptyHead, info, video, audio, c1}, {1, 2}, 0, 0},
      {"Tracks in front of Info", {emptyHead, video, info, audio, c1}, {1, 2}, 0, 0},
      {"a second Tracks behind the clusters, through the seek index", {head, info, video, c1, audio}, {1, 2}, 0, 0},
      {"Attachments and Chapters without a SeekHead", {info, video, Attachments(), Chapters(), c1, c2}, {1}, 1, 1},
      {"Attachments a SeekHead does not list", {emptyHead, info, video, Attachments(), c1}, {1}, 1, 0},
      {"Attachments and Chapters behind the clusters, without a SeekHead", {info, video, c1, Chapters(), Attachments()},
       {1}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Opened f(File(c.children));
    ASSERT_EQ(f.hr, S_OK);
    // The order matters as well as the content: in each row the numbers appear in the order in
    // which their Tracks elements lie in the file.
    EXPECT_EQ(TrackNumbers(f.segment()), c.tracks);
    EXPECT_EQ(f.segment().attachments.size(), c.attachments);
    EXPECT_EQ(f.segment().chapters.size(), c.chapters);
  }
}

// A value whose element is empty, of a size its type does not have, or outside its range keeps the
// default; a well-formed one replaces it.
TEST(MkvOpen, EmptyAndMalformedValuesKeepTheirDefaults) {
  struct Case {
    const char* what;
    Bytes info;   // one child of Info
    Bytes audio;  // one child of the track's Audio
    Bytes track;  // one child of the TrackEntry
    uint64_t timecodeScale;
    double samplingFrequency;
    uint64_t channels;
    uint64_t flagDefault;
    // DefaultDuration has no default value to compare with, so a refused one shows by the field
    // staying unset.
    bool defaultDurationSet;
  } cases[] = {
      {"well-formed values", Uint(ids::TimecodeScale, 20832), Float(ids::SamplingFrequency, 44100.0, 4),
       Uint(ids::DefaultDuration, 40000000), 20832, 44100.0, 1, 1, true},
      {"empty TimecodeScale", Element(ids::TimecodeScale, {}), Uint(ids::Channels, 6), Element(ids::FlagDefault, {}),
       1000000, 8000.0, 6, 1, false},
      {"TimecodeScale 0", Uint(ids::TimecodeScale, 0, 1), Element(ids::Channels, {}), Uint(ids::DefaultDuration, 0, 1),
       1000000, 8000.0, 1, 1, false},
      {"Channels 0", Bytes{}, Uint(ids::Channels, 0, 1), Uint(ids::FlagDefault, 0), 1000000, 8000.0, 1, 0, false},
      {"a 10-byte SamplingFrequency", Bytes{}, Element(ids::SamplingFrequency, Bytes(10, 0x40)), Bytes{}, 1000000,
       8000.0, 1, 1, false},
      {"an empty SamplingFrequency", Bytes{}, Element(ids::SamplingFrequency, {}), Bytes{}, 1000000, 8000.0, 1, 1,
       false},
      {"a negative SamplingFrequency", Bytes{}, Float(ids::SamplingFrequency, -48000.0), Bytes{}, 1000000, 8000.0, 1,
       1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty `Bytes` in a row stands for "no such child" and is left out. The Audio master
    // itself is written in every case, so the defaults seen here come from a present element and
    // not from an absent one.
    std::vector<Bytes> audio, entry;
    if (!c.audio.empty()) audio.push_back(c.audio);
    entry = {Uint(ids::TrackNumber, 1), Uint(ids::TrackType, ids::kTrackAudio), String(ids::CodecID, "A_AAC"),
             Master(ids::Audio, audio)};
    if (!c.track.empty()) entry.push_back(c.track);
    std::vector<Bytes> info;
    if (!c.info.empty()) info.push_back(c.info);
    Opened f(File({Master(ids::Info, info), Master(ids::Tracks, {Master(ids::TrackEntry, entry)})}));
    ASSERT_EQ(f.hr, S_OK);
    EXPECT_EQ(f.segment().info.TimecodeScale.value, c.timecodeScale);
    EXPECT_TRUE(f.segment().info.TimecodeScale.isSet);
    EXPECT_EQ(f.track().Audio.SamplingFrequency.value, c.samplingFrequency);
    EXPECT_EQ(f.track().Audio.Channels.value, c.channels);
    EXPECT_EQ(f.track().FlagDefault.value, c.flagDefault);
    EXPECT_EQ(f.track().DefaultDuration.isSet, c.defaultDurationSet);
  }
}

// A value whose payload the reader delivers only in part (the data ends early although its length
// says otherwise) fails; the field keeps its default rather than a number made of missing bytes.
TEST(MkvOpen, AShortReadFailsItsElement) {
  struct Case {
    const char* what;
    Bytes last;  // the file's last element, its payload cut in half
  } cases[] = {
      {"unsigned", Uint(ids::Channels, 0x0600, 2)},
      {"float", Float(ids::SamplingFrequency, 44100.0, 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = File({Info(), Tracks({TrackEntry(1, ids::kTrackAudio, "A_AAC", {Master(ids::Audio, {c.last})})})});
    // For Channels, 4 bytes in all less 2 leaves a payload of 2, so 1 byte is cut. For the 8-byte
    // float, (10 - 2) / 2 cuts 4. The element must stay the last one in the file, or the cut would
    // hit something else.
    const size_t cut = (c.last.size() - 2) / 2;  // the ID and size are one byte each
    // The reader still claims the full length, so the positions and sizes all look valid and only
    // the read itself comes back short. CMkvFileRoot::Read answers that with S_FALSE, which is a
    // success code, so a check with SUCCEEDED alone would let it through.
    Opened f(Truncate(file, file.size() - cut), true, static_cast<LONGLONG>(file.size()));
    ASSERT_EQ(f.hr, S_OK);
    // The byte of 0x0600 that is left is 06, so a parser that used what it got would report 6
    // channels. Both fields are checked in both rows; the one a row does not write is at its
    // default anyway.
    EXPECT_EQ(f.track().Audio.Channels.value, 1u);
    EXPECT_EQ(f.track().Audio.SamplingFrequency.value, 8000.0);
  }
}

// Codec private data compressed with zlib or stripped of a header is decoded at open; data that
// does not inflate, or an encoding that is not undone, marks the track as not decodable.
TEST(MkvOpen, CodecPrivateIsDecodedAtOpen) {
  const Bytes plain = {0x12, 0x10, 0x56, 0xE5, 0x00};
  // Scope 3 covers frames and codec private data, so the private data is affected too. The type
  // picks the master for the settings: 0 puts them under compression, anything else under
  // encryption. An empty settings list leaves the algorithm at its default, zlib.
  auto encodings = [](uint64_t type, std::vector<Bytes> compression) {
    return Master(ids::ContentEncodings,
                  {Master(ids::ContentEncoding, {Uint(ids::ContentEncodingScope, 3), Uint(ids::ContentEncodingType, type),
                                                 Master(type == 0 ? ids::ContentCompression : ids::ContentEncryption,
                                                        compression)})});
  };
  // In the header stripping row the file stores only the last three bytes of `plain`, and the
  // first two are the prefix to put back. The damage in the next row starts at byte 2, behind the
  // two-byte zlib header, so the stream begins well and fails only while it is being inflated.
  struct Case {
    const char* what;
    Bytes stored;
    Bytes encodings;
    bool decodable;
  } cases[] = {
      {"zlib", Deflate(plain), encodings(0, {Uint(ids::ContentCompAlgo, 0)}), true},
      {"header stripping", Bytes(plain.begin() + 2, plain.end()),
       encodings(0, {Uint(ids::ContentCompAlgo, 3), Binary(ids::ContentCompSettings, {0x12, 0x10})}), true},
      {"damaged zlib data", Overwrite(Deflate(plain), 2, {0xFF, 0xFF, 0xFF}), encodings(0, {}), false},
      {"bzlib", plain, encodings(0, {Uint(ids::ContentCompAlgo, 1)}), false},
      {"LZO", plain, encodings(0, {Uint(ids::ContentCompAlgo, 2)}), false},
      {"encryption", plain, encodings(1, {Uint(0x47E1, 5)}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The encodings follow the codec private data in the entry, as mkvmerge writes them.
    Opened f(File({Tracks({TrackEntry(1, ids::kTrackAudio, "A_AAC", {Binary(ids::CodecPrivate, c.stored), c.encodings})})}));
    ASSERT_EQ(f.hr, S_OK);
    // A track that cannot be decoded is marked and kept, and the file opens. Callers have to ask
    // ContentDecodable before they use the track, since `hr` does not tell.
    EXPECT_EQ(f.track().ContentDecodable(), c.decodable);
    if (c.decodable) {
      EXPECT_EQ(Bytes(f.track().CodecPrivate.span().begin(), f.track().CodecPrivate.span().end()), plain);
    }
  }
}

// A zlib frame inflates to at most the cap it is given; one that would go past it, that ends
// early or that is no zlib stream does not decode.
TEST(MkvOpen, ZlibFramesInflateWithinTheirCap) {
  // The encoding has no children, so it takes its defaults: order 0, frames only, zlib.
  Opened f(File({Tracks({TrackEntry(1, ids::kTrackVideo, "V_VP8",
                                    {Master(ids::ContentEncodings, {Master(ids::ContentEncoding, {})})})})}));
  ASSERT_EQ(f.hr, S_OK);
  // This says that the kind of encoding can be undone. A single frame can still be damaged or too
  // large, so the result of ApplyContentEncodings has to be checked for each frame, as the rows
  // below do.
  ASSERT_TRUE(f.track().ContentDecodable());
  const Bytes plain(1000, 0x41);
  struct Case {
    const char* what;
    Bytes stored;
    // The largest size the inflated frame may have, itself included: the 1000 bytes of `plain`
    // pass with a cap of 1000 and fail with 999. Going over it fails the frame and does not count
    // as a decoded frame cut to size.
    size_t cap;
    bool decoded;
  } cases[] = {
      {"well within the cap", Deflate(plain), kMkvMaxInflatedSize, true},
      {"exactly the cap", Deflate(plain), 1000, true},
      {"one byte past the cap", Deflate(plain), 999, false},
      {"cut short", Truncate(Deflate(plain), 8), kMkvMaxInflatedSize, false},
      {"no zlib stream", Bytes{0x65, 0x88, 0x84}, kMkvMaxInflatedSize, false},
      {"empty", Bytes{}, kMkvMaxInflatedSize, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CMkvByteArray frame;
    ASSERT_EQ(frame.Assign(c.stored), S_OK);
    EXPECT_EQ(f.track().ApplyContentEncodings(frame, kMkvScopeFrames, c.cap), c.decoded);
    if (c.decoded) { EXPECT_EQ(Bytes(frame.span().begin(), frame.span().end()), plain); }
  }
  // 64 MiB of zeros deflate to about 64 KiB; one byte more is past the default cap.
  CMkvByteArray bomb;
  ASSERT_EQ(bomb.Assign(Deflate(Bytes(kMkvMaxInflatedSize + 1, 0))), S_OK);
  // No cap is passed, so this covers the limit that applies to callers who do not give one.
  EXPECT_FALSE(f.track().ApplyContentEncodings(bomb, kMkvScopeFrames));
}
