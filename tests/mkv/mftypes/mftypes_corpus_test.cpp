// Every track of the corpus that the demux core offers gets the Media Foundation type its codec
// calls for, with the picture size, channels and rate mkvmerge reads from the file, and H.264 and
// HEVC the Annex B layout with their parameter sets.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "mftype_fixture.h"
#include "mkv/demux/demux_fixture.h"
#include "mkv/demux/qzmkvdmxoutputpin.h"
#include "support/corpus.h"
#include "support/corpus_tracks.h"

using namespace mftype_test;

namespace {

// The map is built on the first call and shared afterwards, so the iterator that find returns and
// the end it is compared with belong to the same object. Codec IDs may share a subtype: both PCM
// byte orders expect MFAudioFormat_PCM, and both WebVTT IDs expect MFSubtitleFormat_WebVTT.
const std::map<std::string, GUID>& ExpectedSubtypes() {
  static const std::map<std::string, GUID> subtypes = {
      {"V_MPEG4/ISO/AVC", MFVideoFormat_H264},
      {"V_MPEGH/ISO/HEVC", MFVideoFormat_HEVC},
      {"V_MPEG4/ISO/ASP", MFVideoFormat_MP4V},
      {"V_MPEG1", MFVideoFormat_MPG1},
      {"V_MPEG2", MFVideoFormat_MPEG2},
      {"V_THEORA", FourccGuid(FourccFromText("theo"))},
      {"V_VP8", MFVideoFormat_VP80},
      {"V_VP9", MFVideoFormat_VP90},
      {"V_AV1", MFVideoFormat_AV1},
      {"V_MJPEG", MFVideoFormat_MJPG},
      {"A_AAC", MFAudioFormat_AAC},
      {"A_AC3", MFAudioFormat_Dolby_AC3},
      {"A_EAC3", MFAudioFormat_Dolby_DDPlus},
      {"A_TRUEHD", MEDIASUBTYPE_DOLBY_TRUEHD},
      {"A_DTS", MFAudioFormat_DTS_RAW},
      {"A_MPEG/L3", MFAudioFormat_MP3},
      {"A_MPEG/L2", MFAudioFormat_MPEG},
      {"A_OPUS", MFAudioFormat_Opus},
      {"A_FLAC", MFAudioFormat_FLAC},
      {"A_ALAC", MFAudioFormat_ALAC},
      {"A_PCM/INT/LIT", MFAudioFormat_PCM},
      {"A_PCM/INT/BIG", MFAudioFormat_PCM},
      {"A_VORBIS", MFAudioFormat_Vorbis},
      {"S_TEXT/UTF8", MFSubtitleFormat_SRT},
      {"S_TEXT/ASS", MFSubtitleFormat_SSA},
      {"S_TEXT/WEBVTT", MFSubtitleFormat_WebVTT},
      {"D_WEBVTT/SUBTITLES", MFSubtitleFormat_WebVTT},
      {"S_HDMV/PGS", MFSubtitleFormat_PGS},
  };
  return subtypes;
}

// Binary mode keeps Windows from translating line endings or stopping at a 0x1A byte. A file that
// cannot be opened raises no error here and comes back as empty bytes.
Bytes ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MfTypesCorpus, EveryOfferedTrackGetsTheTypeItsCodecCallsFor) {
  const std::vector<std::string> files = corpus::Files();
  // With an empty list the loop below would check nothing and the test would still pass.
  ASSERT_FALSE(files.empty()) << "no corpus in " << corpus::Dir();
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const corpus::FileFacts facts = corpus::ReadFacts(file);
    demux_test::OpenedDemux demux(ReadWholeFile(file));
    for (const corpus::TrackFacts& t : facts.tracks) {
      SCOPED_TRACE(t.codecId);
      CQzMkvDmxOutputPin* output = demux.Output(static_cast<unsigned>(t.number));
      // A track may lack an output if the corpus support code gives a non-empty answer for that
      // file and track number. The pointer has to be tested before the dereference below.
      if (!output) {
        EXPECT_FALSE(corpus::WithoutOutput(file, t.number).empty()) << "no output for track " << t.number;
        continue;
      }
      const auto expected = ExpectedSubtypes().find(t.codecId);
      // A codec new to the corpus has to be added to the table first. ASSERT leaves the whole
      // test, which also keeps expected->second from being read through the end iterator.
      ASSERT_NE(expected, ExpectedSubtypes().end()) << "a corpus codec without an expectation";
      // The type is built from the track the demuxer parsed, while the expected values come from
      // the separately read facts.
      Built built = Build(*output->track);
      ASSERT_EQ(built.hr, S_OK);
      IMFMediaType* type = built.type();
      EXPECT_EQ(Guid(type, MF_MT_SUBTYPE), expected->second);
      if (t.type == "video") {
        EXPECT_EQ(Guid(type, MF_MT_MAJOR_TYPE), MFMediaType_Video);
        EXPECT_EQ(Pair(type, MF_MT_FRAME_SIZE),
                  P(static_cast<UINT32>(t.pixelWidth), static_cast<UINT32>(t.pixelHeight)));
        // Any rate passes, since Pair returns an optional and its value is not compared here.
        EXPECT_TRUE(Pair(type, MF_MT_FRAME_RATE)) << "no frame rate";
        const bool annexB = t.codecId == "V_MPEG4/ISO/AVC" || t.codecId == "V_MPEGH/ISO/HEVC";
        // Comparing two booleans checks both directions: H.264 and HEVC must have the Annex B
        // layout, and the other video codecs must not.
        EXPECT_EQ(built.stream.layout.kind == mftypes::SampleLayout::Kind::kAnnexB, annexB);
        if (annexB) {
          // The type and the sample layout must carry identical parameter sets. The next check
          // rules out that they agree by both being empty.
          EXPECT_EQ(Blob(type, MF_MT_MPEG_SEQUENCE_HEADER), built.stream.layout.parameterSets);
          EXPECT_FALSE(built.stream.layout.parameterSets.empty());
        }
      } else if (t.type == "audio") {
        EXPECT_EQ(Guid(type, MF_MT_MAJOR_TYPE), MFMediaType_Audio);
        EXPECT_EQ(U32(type, MF_MT_AUDIO_NUM_CHANNELS), t.channels);
        // The attribute holds a whole number, so a fraction in the file's sampling frequency is
        // dropped before comparing.
        EXPECT_EQ(U32(type, MF_MT_AUDIO_SAMPLES_PER_SECOND), static_cast<UINT32>(t.samplingFrequency));
      } else {
        // A track that is neither video nor audio is expected to be a subtitle track.
        EXPECT_EQ(Guid(type, MF_MT_MAJOR_TYPE), MFMediaType_Subtitle);
      }
    }
  }
}

}  // namespace
