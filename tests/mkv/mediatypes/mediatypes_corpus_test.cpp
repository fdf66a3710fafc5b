// Every track of the corpus gets the media type its codec calls for, with the picture size,
// channel count and sampling rate that mkvmerge reads from the file.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "mkv/demux/mkvsequenceheader.h"
#include "mkv/ebml/mkvfile.h"
#include "mkv/mediatypes/audio_mediatypes.h"
#include "mkv/mediatypes/subtitle_mediatypes.h"
#include "mkv/mediatypes/video_mediatypes.h"
#include "mkv/mfsource/filereader.h"
#include "support/corpus.h"
#include "support/corpus_tracks.h"
#include "track_fixture.h"

using namespace mediatype_test;

namespace {

// Opens each corpus file with the project's own reader, builds the media type of its tracks and
// compares the result with facts gathered separately about the same file. Tracks and facts are
// paired by position, so the order of both lists matters. ExpectedTypes gives the three GUIDs for
// a codec identifier, and BitmapHeaderOffset tells where the picture size lies in the format block
// that was built. Tracks listed as having no output must be declined with S_FALSE and are left out
// of the other checks. The codecs met on the way are counted, and the test ends by requiring some
// of them.
struct Expected {
  GUID major, subtype, format;
};

// What each codec of the corpus calls for.
const std::map<std::string, Expected>& ExpectedTypes() {
  // One static map is built on the first call and handed out by reference. The test compares an
  // iterator from one call with end() from another, which is valid because both calls return the
  // same object; returning a copy would break that.
  static const std::map<std::string, Expected> types = {
      {"V_MPEG4/ISO/AVC", {MEDIATYPE_Video, FourccGuid(FourccFromText("AVC1")), FORMAT_MPEG2Video}},
      {"V_MPEGH/ISO/HEVC", {MEDIATYPE_Video, FourccGuid(FourccFromText("hev1")), FORMAT_VideoInfo2}},
      {"V_MPEG4/ISO/ASP", {MEDIATYPE_Video, FourccGuid(FourccFromText("MP4V")), FORMAT_MPEG2Video}},
      {"V_MPEG2", {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video}},
      {"V_MPEG1", {MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo}},
      {"V_THEORA", {MEDIATYPE_Video, FourccGuid(FourccFromText("THEO")), FORMAT_MPEG2Video}},
      {"V_VP8", {MEDIATYPE_Video, FourccGuid(FourccFromText("VP80")), FORMAT_VideoInfo}},
      {"V_VP9", {MEDIATYPE_Video, FourccGuid(FourccFromText("VP90")), FORMAT_VideoInfo}},
      {"A_AAC", {MEDIATYPE_Audio, FourccGuid(0x00FF), FORMAT_WaveFormatEx}},
      {"A_AC3", {MEDIATYPE_Audio, FourccGuid(0x2000), FORMAT_WaveFormatEx}},
      {"A_DTS", {MEDIATYPE_Audio, FourccGuid(0x2001), FORMAT_WaveFormatEx}},
      {"A_MPEG/L3", {MEDIATYPE_Audio, FourccGuid(0x0055), FORMAT_WaveFormatEx}},
      {"A_MPEG/L2", {MEDIATYPE_Audio, FourccGuid(0x0050), FORMAT_WaveFormatEx}},
      {"A_OPUS", {MEDIATYPE_Audio, FourccGuid(0x704F), FORMAT_WaveFormatEx}},
      {"A_FLAC", {MEDIATYPE_Audio, MEDIASUBTYPE_FlacFrames, FORMAT_WaveFormatEx}},
      {"A_PCM/INT/LIT", {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx}},
      {"A_VORBIS", {MEDIATYPE_Audio, MEDIASUBTYPE_Vorbis, FORMAT_VorbisFormat}},
      {"S_TEXT/UTF8", {MEDIATYPE_Subtitle, MEDIASUBTYPE_UTF8, FORMAT_SubtitleInfo}},
      {"S_TEXT/ASS", {MEDIATYPE_Subtitle, MEDIASUBTYPE_ASS, FORMAT_SubtitleInfo}},
      {"V_AV1", {MEDIATYPE_Video, FourccGuid(FourccFromText("AV01")), FORMAT_VideoInfo}},
      {"V_MJPEG", {MEDIATYPE_Video, FourccGuid(FourccFromText("MJPG")), FORMAT_VideoInfo}},
      {"A_EAC3", {MEDIATYPE_Audio, MFAudioFormat_Dolby_DDPlus, FORMAT_WaveFormatEx}},
      {"A_TRUEHD", {MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_TRUEHD, FORMAT_WaveFormatEx}},
      {"A_ALAC", {MEDIATYPE_Audio, FourccGuid(0x6C61), FORMAT_WaveFormatEx}},
      {"A_PCM/INT/BIG", {MEDIATYPE_Audio, FourccGuid(FourccFromText("twos")), FORMAT_WaveFormatEx}},
      // DirectShow has no WebVTT subtype: the subtitle type with no subtype.
      {"S_TEXT/WEBVTT", {MEDIATYPE_Subtitle, GUID_NULL, FORMAT_SubtitleInfo}},
      {"D_WEBVTT/SUBTITLES", {MEDIATYPE_Subtitle, GUID_NULL, FORMAT_SubtitleInfo}},
  };
  return types;
}

// Where the bitmap header sits in each video block.
size_t BitmapHeaderOffset(const GUID& format) {
  // The bitmap header comes earlier in the two formats that start with a VIDEOINFOHEADER. Any
  // other format is taken to start with a VIDEOINFOHEADER2, so an expectation with a third layout
  // needs its own case here.
  return format == FORMAT_VideoInfo || format == FORMAT_MPEGVideo ? kVihBmi : kVih2Bmi;
}

}  // namespace

TEST(MediaTypesCorpus, EveryTrackGetsTheTypeItsCodecCallsFor) {
  const auto files = corpus::Files();
  // Without this an empty corpus directory would run no iteration of the loop, and the type checks
  // would be skipped without a word.
  ASSERT_FALSE(files.empty()) << "no corpus in " << corpus::Dir();
  // Counts tracks per codec identifier. Tracks listed without output are not counted, so they
  // can't satisfy the coverage check at the end.
  std::map<std::string, int> seen;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const corpus::FileFacts facts = corpus::ReadFacts(file);
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CFileReader* reader = new CFileReader(handle);
    CMkvFileRoot root(reader, true);
    // The test gives up its own reference only after root has been built with the reader. The
    // pointer isn't used again here; Open and the first-frame read go through root.
    reader->Release();
    ASSERT_EQ(root.Open(), S_OK);

    // Runs on across all Tracks lists of the segment, because the facts are one flat list for the
    // whole file. Resetting it per list would pair later tracks with the wrong facts.
    size_t index = 0;
    for (const CMkvTracks& list : root.segment.tracks) {
      for (const CMkvTrackEntry& track : list.entries) {
        // Must come before the indexing below: a parser that reports more tracks than the facts
        // hold stops here. The opposite case, too few tracks, is caught after the loops.
        ASSERT_LT(index, facts.tracks.size());
        const corpus::TrackFacts& want = facts.tracks[index++];
        SCOPED_TRACE(want.codecId);
        // ffmpeg writes MPEG-1/2 video without codec private data: the type is built from the
        // sequence header that starts the first frame, as the demux core takes it.
        CMkvTrackEntry described = track;
        // The sequence header is put into the copy, since the parsed entry is const. The facts
        // must agree that the file stores no private data for such a track.
        if (MkvNeedsSequenceHeaderFromFrames(described)) {
          EXPECT_EQ(want.codecPrivateLength, 0u);
          ASSERT_EQ(MkvTakeSequenceHeaderFromFirstFrame(&root, described), S_OK);
        }

        CMediaType type;
        ULONG bufferSize = 0;
        // A track type other than the three below leaves E_FAIL in place, which fails both the
        // S_FALSE check for listed tracks and the S_OK check for the rest.
        HRESULT hr = E_FAIL;
        if (want.type == "video") hr = BuildVideoMediaType(described, type, bufferSize);
        if (want.type == "audio") hr = BuildAudioMediaType(described, type, bufferSize);
        if (want.type == "subtitles") hr = BuildSubtitleMediaType(described, type, bufferSize);
        const std::string withoutOutput = corpus::WithoutOutput(file, want.number);
        if (!withoutOutput.empty()) {
          // tests/corpus/without_output.tsv: no type, so no output.
          EXPECT_EQ(hr, S_FALSE) << "listed without output: " << withoutOutput;
          // Leaves before the lookup, so a codec whose tracks are all listed without output needs
          // no entry in ExpectedTypes.
          continue;
        }
        auto expected = ExpectedTypes().find(want.codecId);
        ASSERT_NE(expected, ExpectedTypes().end()) << "a corpus codec without an expectation";
        ++seen[want.codecId];
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(type.majortype, expected->second.major);
        EXPECT_EQ(type.subtype, expected->second.subtype);
        EXPECT_EQ(type.formattype, expected->second.format);

        if (want.type == "video") {
          const size_t bmi = BitmapHeaderOffset(type.formattype);
          // The signed field is widened to an unsigned value, so a negative size would turn into a
          // huge number and fail instead of matching.
          EXPECT_EQ(static_cast<uint64_t>(I32(type, bmi + kBmiWidth)), want.pixelWidth);
          EXPECT_EQ(static_cast<uint64_t>(I32(type, bmi + kBmiHeight)), want.pixelHeight);
          // Four bytes per pixel whatever the codec: a 1280x720 track asks for 3686400 bytes.
          EXPECT_EQ(bufferSize, want.pixelWidth * want.pixelHeight * 4);
        } else if (want.type == "audio") {
          // The Vorbis record starts with 32-bit channels and rate; a wave format has them at 2 and 4.
          const bool vorbis = type.formattype == FORMAT_VorbisFormat;
          EXPECT_EQ(vorbis ? U32(type, 0) : U16(type, 2), want.channels);
          // The rate sits at offset 4 in both layouts, so no case is needed. The cast drops any
          // fraction, as the field holds whole hertz.
          EXPECT_EQ(U32(type, 4), static_cast<uint32_t>(want.samplingFrequency));
          EXPECT_EQ(bufferSize, 256000u);
        } else {
          EXPECT_EQ(bufferSize, 256000u);
          // The private data follows a fixed part of 520 bytes, so a track without private data
          // still gets a block of 520.
          EXPECT_EQ(type.cbFormat, 520u + want.codecPrivateLength);
        }
      }
    }
    // Catches tracks the parser lost at the end, which the bound check inside the loop can't
    // notice.
    EXPECT_EQ(index, facts.tracks.size());
  }
  // The corpus covers these codecs; a file that stopped carrying one would weaken the test.
  for (const char* codec : {"V_MPEG4/ISO/AVC", "V_THEORA", "V_VP9", "A_VORBIS", "A_AAC", "S_TEXT/ASS"})
    EXPECT_GT(seen[codec], 0) << codec;
}
