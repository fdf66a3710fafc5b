// Every file of the corpus opens, and its records agree with what mkvtoolnix reads from it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "mkv/ebml/mkvfile.h"
#include "mkv/mfsource/filereader.h"
#include "mkv/mfsource/streamreader.h"
#include "support/corpus.h"
#include "support/corpus_tracks.h"
#include "support/memory_reader.h"
#include "support/mf_helpers.h"

namespace {

// Turns the track type number into the word that the corpus facts are compared by. Types without a
// case of their own all become "other", so such tracks are not told apart.
const char* TypeName(uint64_t trackType) {
  switch (trackType) {
    case 1: return "video";
    case 2: return "audio";
    case 0x11: return "subtitles";
    default: return "other";
  }
}

// Each wide character from 0x80 up becomes one '?', so a title "Tï" gives "T?". Names that differ
// only in such characters compare as equal.
std::string Narrow(const CMkvWideString& wide) {
  std::string out;
  for (WCHAR c : wide) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Everything Open recorded, as text, so the results of two readers can be compared whole.
std::string Summary(const CMkvFileRoot& root) {
  std::ostringstream out;
  const CMkvSegment& s = root.segment;
  out << root.DocType << " start " << root.startTime << " segment " << s.dataPos << "+" << s.size << " scale "
      << s.info.TimecodeScale.value << " duration " << s.info.Duration.value << " uid " << s.info.SegmentUID.size()
      << " app " << Narrow(s.info.WritingApp) << "\n";
  // The lists are written in the order they were recorded, so two readers must agree on the order
  // of the records as well as on their values.
  for (const CMkvSeekHead& head : s.seekHeads)
    for (const CMkvSeek& seek : head.seeks) out << "seek " << seek.SeekID.value << "@" << seek.SeekPosition.value << "\n";
  for (const CMkvTracks& list : s.tracks)
    for (const CMkvTrackEntry& t : list.entries)
      out << "track " << t.TrackNumber.value << " " << t.TrackType.value << " " << t.CodecID.text() << " "
          << t.CodecPrivate.size() << " " << t.Language << " " << t.DefaultDuration.value << " "
          << t.Video.PixelWidth.value << "x" << t.Video.PixelHeight.value << " " << t.Audio.SamplingFrequency.value
          << "/" << t.Audio.Channels.value << " enc " << t.ContentEncodings.size() << "\n";
  for (const CMkvCues& cues : s.cues)
    for (const CMkvCuePoint& p : cues.points)
      for (const CMkvCueTrackPositions& tp : p.trackPositions)
        out << "cue " << p.CueTime.value << " " << tp.CueTrack.value << "@" << tp.CueClusterPosition.value << "\n";
  // Attachments enter the text by place and size only, and chapters just by the number of lists; a
  // difference inside them does not show up in the comparison.
  for (const CMkvAttachments& list : s.attachments)
    for (const CMkvAttachedFile& a : list.files) out << "file " << a.dataPos << "+" << a.dataSize << "\n";
  out << "chapters " << s.chapters.size() << "\n";
  return out.str();
}

// googletest does not let TEST and TEST_F share a suite name, so the test that needs the fixture
// gets a suite of its own.
class MkvOpenCorpusReaders : public mf_test::MfTest {};

}  // namespace

TEST(MkvOpenCorpus, EveryFileOpensAndMatchesMkvmerge) {
  const auto files = corpus::Files();
  // Without this check an empty corpus would skip the loop and pass with nothing compared.
  ASSERT_FALSE(files.empty()) << "no corpus in " << corpus::Dir();
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const corpus::FileFacts facts = corpus::ReadFacts(file);
    ASSERT_FALSE(facts.tracks.empty());

    HANDLE handle = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CFileReader* reader = new CFileReader(handle);
    CMkvFileRoot root(reader, true);
    // The root holds a reference of its own from its constructor on, so the one from new can go.
    // Released before the root exists, the reader would be destroyed too early.
    reader->Release();
    ASSERT_EQ(root.Open(), S_OK);

    std::vector<const CMkvTrackEntry*> tracks;
    // Entries of several Tracks elements are joined into one list, because the facts number the
    // tracks across the whole file.
    for (const CMkvTracks& list : root.segment.tracks)
      for (const CMkvTrackEntry& entry : list.entries) tracks.push_back(&entry);
    // This has to stop the test on a mismatch, since the loop below uses the same index for both
    // lists.
    ASSERT_EQ(tracks.size(), facts.tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
      const CMkvTrackEntry& t = *tracks[i];
      const corpus::TrackFacts& want = facts.tracks[i];
      SCOPED_TRACE(want.number);
      EXPECT_EQ(t.TrackNumber.value, want.number);
      EXPECT_EQ(TypeName(t.TrackType.value), want.type);
      EXPECT_STREQ(t.CodecID.text(), want.codecId.c_str());
      EXPECT_EQ(t.CodecPrivate.size(), want.codecPrivateLength);
      // The parser leaves Language empty when the element is absent, while the expected value is
      // then Matroska's default "eng", so the default is filled in here.
      EXPECT_EQ(t.Language.empty() ? std::string("eng") : t.Language, want.language);
      EXPECT_EQ(t.DefaultDuration.value, want.defaultDuration);
      EXPECT_EQ(t.Video.PixelWidth.value, want.pixelWidth);
      EXPECT_EQ(t.Video.PixelHeight.value, want.pixelHeight);
      // Tracks of other types carry the audio defaults of 8000 Hz and 1 channel in their records,
      // which would not match the facts.
      if (want.type == "audio") {
        EXPECT_EQ(t.Audio.SamplingFrequency.value, want.samplingFrequency);
        EXPECT_EQ(t.Audio.Channels.value, want.channels);
      }
    }

    int cuePoints = 0;
    for (const CMkvCues& cues : root.segment.cues) cuePoints += static_cast<int>(cues.points.size());
    EXPECT_EQ(cuePoints, facts.cuePoints);

    std::vector<const CMkvAttachedFile*> attached;
    for (const CMkvAttachments& list : root.segment.attachments)
      for (const CMkvAttachedFile& a : list.files) attached.push_back(&a);
    ASSERT_EQ(attached.size(), facts.attachments.size());
    for (size_t i = 0; i < attached.size(); ++i) {
      EXPECT_EQ(Narrow(attached[i]->FileName), facts.attachments[i].fileName);
      EXPECT_EQ(attached[i]->FileMimeType, facts.attachments[i].mimeType);
      EXPECT_EQ(attached[i]->dataSize, facts.attachments[i].size);
      // The data position is absolute in the file, so position plus size can be held against the
      // file length directly.
      EXPECT_LE(attached[i]->dataPos + attached[i]->dataSize, root.length);
    }

    ASSERT_GE(facts.firstClusterNs, 0);
    // The facts are in nanoseconds and the start time is in units of 100 ns: 500000000 ns becomes
    // 5000000.
    EXPECT_EQ(root.GetStartTime(), facts.firstClusterNs / 100);
  }
}

// The byte stream adapter and the file handle adapter give the same records for every file,
// and both answer a read across the end of the data with S_FALSE.
TEST_F(MkvOpenCorpusReaders, BothReadersGiveTheSameRecords) {
  const auto files = corpus::Files();
  ASSERT_FALSE(files.empty());
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    mf_test::ComPtr<IMFByteStream> stream;
    ASSERT_EQ(MFCreateFile(MF_ACCESSMODE_READ, MF_OPENMODE_FAIL_IF_NOT_EXIST, MF_FILEFLAGS_NONE,
                           mf_test::Wide(file).c_str(), &stream),
              S_OK);
    mf_test::ComPtr<IStreamReader> viaStream, viaHandle;
    // Attach takes over the reference that new created without adding another, so the pointer's
    // release is the one that frees the reader.
    viaStream.Attach(new StreamReader(stream.Get()));
    viaHandle.Attach(new CFileReader(CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr)));
    std::string summaries[2];
    IStreamReader* readers[2] = {viaStream.Get(), viaHandle.Get()};
    for (int i = 0; i < 2; ++i) {
      CMkvFileRoot root(readers[i], true);
      ASSERT_EQ(root.Open(), S_OK);
      summaries[i] = Summary(root);
      std::vector<BYTE> tail(64);
      // Only 10 bytes are left from this position and 64 are asked for.
      EXPECT_EQ(readers[i]->SyncRead(static_cast<LONGLONG>(root.length) - 10, 64, tail.data()), S_FALSE);
    }
    EXPECT_EQ(summaries[0], summaries[1]);
    // Two equally empty summaries would also be equal, so a track must be present. The space after
    // the 1 keeps "track 10" from matching.
    EXPECT_NE(summaries[0].find("track 1 "), std::string::npos);
  }
}

// Real files cut short or damaged anywhere still open or fail cleanly, and every walk ends.
TEST(MkvOpenCorpus, DamagedFilesOpenOrFailCleanly) {
  for (const std::string& file : corpus::Files()) {
    SCOPED_TRACE(file);
    std::ifstream in(file, std::ios::binary);
    ebml_test::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 1000u);
    for (size_t step = 1; step <= 40; ++step) {
      // Dividing by 41 while counting to 40 keeps the place off both ends of the file: with 41000
      // bytes it runs from 1000 to 40000.
      const size_t at = bytes.size() * step / 41;
      for (int variant = 0; variant < 3; ++variant) {
        // The file is cut at the place, gets two zero bytes there, or gets three bytes within its
        // first 4096, where the header elements tend to lie. Place 5000 becomes 904 in the last
        // variant.
        ebml_test::Bytes damaged = variant == 0   ? ebml_test::Truncate(bytes, at)
                                   : variant == 1 ? ebml_test::Overwrite(bytes, at, {0x00, 0x00})
                                                  : ebml_test::Overwrite(bytes, at % 4096, {0xFF, 0x1F, 0x43});
        test_support::MemoryReader reader(std::move(damaged));
        CMkvFileRoot root(&reader, true);
        const HRESULT hr = root.Open();
        EXPECT_TRUE(hr == S_OK || hr == E_FAIL) << hr;
        // The limit grows with the undamaged size, for 41000 bytes fewer than 165000 reads, so a
        // walk that ends but goes over the same data again and again still fails.
        EXPECT_LT(reader.calls.size(), 4 * bytes.size() + 1000) << "at " << at;
      }
    }
  }
}
