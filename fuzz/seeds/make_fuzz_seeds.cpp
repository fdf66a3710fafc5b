// Writes the seed corpus of every fuzz target into OUTDIR/<target>/: pieces of the real files
// of the test corpus (CORPUSDIR, made by scripts/make-corpus.sh) and small files from the EBML
// builder that reach what the real files do not (seek index entries for chapters and
// attachments, nested chapters, every lacing, content encodings, fonts).
//
//   make_fuzz_seeds OUTDIR CORPUSDIR
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mkv/ebml/mkvfile.h"
#include "support/corpus.h"
#include "support/ebml_builder.h"
#include "support/ebml_scan.h"
#include "support/fuzz_entries.h"
#include "support/memory_reader.h"
#include "support/mkv_ids.h"

namespace fs = std::filesystem;
using namespace ebml_test;

namespace {

fs::path g_out;

void Write(const std::string& target, const std::string& name, const Bytes& bytes);

// Every whole file is a seed of the seek target as well, behind three positions: the start, 1 s
// and 2.5 s (signed 32-bit milliseconds).
void WriteFile(const std::string& name, const Bytes& bytes) {
  Write("open", name, bytes);
  Write("seek", name, Cat({{3}, BigEndian(0, 4), BigEndian(1000, 4), BigEndian(2500, 4), bytes}));
}

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
  const fs::path dir = g_out / target;
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A TrueType image as small as the platform takes: one 'name' table with a family name.
Bytes MiniFont(const std::string& family) {
  Bytes name16;
  for (char c : family) name16.insert(name16.end(), {0, static_cast<uint8_t>(c)});
  const Bytes nameTable = Cat({BigEndian(0, 2), BigEndian(1, 2), BigEndian(6 + 12, 2),  // format, count, strings
                               BigEndian(3, 2), BigEndian(1, 2), BigEndian(0x409, 2), BigEndian(1, 2),
                               BigEndian(name16.size(), 2), BigEndian(0, 2), name16});
  return Cat({BigEndian(0x00010000, 4), BigEndian(1, 2), BigEndian(16, 2), BigEndian(0, 2), BigEndian(0, 2),
              Text("name"), BigEndian(0, 4), BigEndian(12 + 16, 4), BigEndian(nameTable.size(), 4), nameTable});
}

Bytes Attachment(const std::string& mime, const Bytes& data, const std::string& fileName = "font.ttf") {
  return Master(ids::AttachedFile, {String(ids::FileName, fileName), String(ids::FileMimeType, mime),
                                    Binary(ids::FileData, data), Uint(ids::FileUID, 7)});
}

Bytes Chapters(int depth) {
  Bytes atom = Master(ids::ChapterAtom, {Uint(ids::ChapterUID, 99), Uint(ids::ChapterTimeStart, 0),
                                         Master(ids::ChapterDisplay, {String(ids::ChapString, "deep")})});
  for (int i = 1; i < depth; ++i)
    atom = Master(ids::ChapterAtom, {Uint(ids::ChapterTimeStart, 1000000u * i),
                                     Master(ids::ChapterDisplay, {String(ids::ChapString, "Chapter"),
                                                                  String(ids::ChapLanguage, "ger")}),
                                     atom});
  return Master(ids::Chapters, {Master(ids::EditionEntry, {atom})});
}

std::vector<Bytes> SampleBlocks() {
  const Bytes frame(24, 0x5A), other(17, 0xA5);
  return {
      SimpleBlock({1, 0, kKeyFrame, Lacing::None, {frame}}),
      SimpleBlock({2, 0, kKeyFrame, Lacing::Xiph, {frame, other, Bytes(300, 1)}}),
      SimpleBlock({2, 10, kKeyFrame, Lacing::Fixed, {frame, frame, frame}}),
      SimpleBlock({2, 20, kKeyFrame, Lacing::Ebml, {frame, other, Bytes(5, 2), frame}}),
      BlockGroup({{1, 40, 0, Lacing::None, {other}}, 40, {-40}}),
      BlockGroup({{2, -5, 0, Lacing::Xiph, {other, frame}}, std::nullopt, {}}),
  };
}

// A Segment that lists its Cues, Chapters and Attachments at the end in a SeekHead, as muxers
// write them; the SeekHead has fixed-width positions so it can be written before they are known.
Bytes IndexedFile(const std::vector<Bytes>& headers, const std::vector<Bytes>& clusters, const Bytes& tail1,
                  const Bytes& tail2, const Bytes& tail3) {
  auto seekHead = [](uint64_t cues, uint64_t chapters, uint64_t attachments) {
    auto seek = [](uint32_t id, uint64_t position) {
      return Master(ids::Seek, {Binary(ids::SeekID, Id(id)), Uint(ids::SeekPosition, position, 8)});
    };
    return Master(ids::SeekHead, {seek(ids::Cues, cues), seek(ids::Chapters, chapters),
                                  seek(ids::Attachments, attachments)});
  };
  size_t offset = seekHead(0, 0, 0).size();
  for (const Bytes& b : headers) offset += b.size();
  for (const Bytes& b : clusters) offset += b.size();
  const uint64_t cues = offset, chapters = cues + tail1.size(), attachments = chapters + tail2.size();
  std::vector<Bytes> children{seekHead(cues, chapters, attachments)};
  children.insert(children.end(), headers.begin(), headers.end());
  children.insert(children.end(), clusters.begin(), clusters.end());
  children.insert(children.end(), {tail1, tail2, tail3});
  return Cat({EbmlHeader(), Segment(children)});
}

Bytes CuesFor(uint64_t clusterPosition) {
  return Master(ids::Cues,
                {Master(ids::CuePoint, {Uint(ids::CueTime, 0), Master(ids::CueTrackPositions,
                                                                       {Uint(ids::CueTrack, 1),
                                                                        Uint(ids::CueClusterPosition, clusterPosition)})}),
                 Master(ids::CuePoint, {Uint(ids::CueTime, 1000)})});
}

void BuilderSeeds() {
  const std::vector<Bytes> blocks = SampleBlocks();
  const Bytes tracks = Tracks(
      {VideoTrack(1, "V_MPEG4/ISO/AVC", 320, 240,
                  {Binary(ids::CodecPrivate, {1, 0x64, 0, 0x1E, 0xFF, 0xE1, 0, 4, 0x67, 0x64, 0, 0x1E, 1, 0, 2, 0x68, 0xEE}),
                   Uint(ids::DefaultDuration, 40000000)}),
       AudioTrack(2, "A_VORBIS", 48000, 2,
                  {Binary(ids::CodecPrivate, Cat({{2, 30, 10}, Bytes(30, 1), Bytes(10, 3), Bytes(20, 5)}))}),
       TrackEntry(3, ids::kTrackSubtitle, "S_TEXT/ASS",
                  {String(ids::Language, "jpn"), String(ids::Name, "Signs"),
                   Master(ids::ContentEncodings,
                          {Master(ids::ContentEncoding,
                                  {Uint(ids::ContentEncodingScope, 1),
                                   Master(ids::ContentCompression,
                                          {Uint(ids::ContentCompAlgo, 3), Binary(ids::ContentCompSettings, {0, 0, 1})})})})})});
  const Bytes info = Info(1000000, 2000.0);
  const std::vector<Bytes> clusters{Cluster(0, {blocks.begin(), blocks.begin() + 3}),
                                    Cluster(1000, {blocks.begin() + 3, blocks.end()})};
  const Bytes attachments = Master(ids::Attachments, {Attachment("application/x-truetype-font", MiniFont("Fz")),
                                                      Attachment("image/png", Bytes(40, 9), "cover.png")});
  // The first cluster follows the SeekHead, Info and Tracks; its offset is what the cues name.
  const Bytes file = IndexedFile({info, tracks}, clusters, CuesFor(0), Chapters(4), attachments);
  WriteFile("builder_indexed.mkv", file);
  WriteFile("builder_plain.mkv", Cat({EbmlHeader("webm"), Segment({info, tracks, clusters[0], CuesFor(0)})}));
  WriteFile("builder_unknown_sizes.mkv",
        Cat({EbmlHeader(), Segment({info, tracks, Cluster(0, blocks, true), Cluster(500, blocks, true)}, true)}));
  // zlib on an audio track's frames and codec private data, and MPEG-2 video without codec
  // private data, described from the sequence header that starts its first frame.
  const Bytes zlib = Master(ids::ContentEncodings,
                            {Master(ids::ContentEncoding, {Uint(ids::ContentEncodingScope, 3),
                                                           Master(ids::ContentCompression, {Uint(ids::ContentCompAlgo, 0)})})});
  const Bytes sequence = {0, 0, 1, 0xB3, 0x14, 0x00, 0xF0, 0x23, 0xFF, 0xFF, 0xE0, 0x18, 0, 0, 1, 0xB5,
                          0x14, 0x8A, 0x00, 0x01, 0x10, 0x00, 0, 0, 1, 0xB8, 0, 8, 0, 0x40};
  const Bytes encoded = Tracks({AudioTrack(1, "A_AAC", 48000, 2, {Binary(ids::CodecPrivate, Deflate({0x11, 0x90})), zlib}),
                                TrackEntry(2, ids::kTrackVideo, "V_MPEG2")});
  WriteFile("builder_zlib_mpeg2.mkv",
            Cat({EbmlHeader(), Segment({info, encoded,
                                        Cluster(0, {SimpleBlock({1, 0, kKeyFrame, Lacing::Xiph,
                                                                 {Deflate(Bytes(300, 7)), Deflate(Bytes(20, 8))}}),
                                                    SimpleBlock({2, 0, kKeyFrame, Lacing::None, {sequence}})})})}));

  // The fonts target gets the body of a Segment behind its own headers.
  Write("fonts", "mini_font", Master(ids::Attachments, {Attachment("application/x-truetype-font", MiniFont("Fz"))}));
  Write("fonts", "two_lists",
        Cat({Master(ids::Attachments, {Attachment("application/x-truetype-font", MiniFont("One")),
                                       Attachment("application/x-font-otf", MiniFont("Two"))}),
             Master(ids::Attachments, {Attachment("application/x-truetype-font", MiniFont("Three"))})}));
  const Bytes dejavu = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (!dejavu.empty())
    Write("fonts", "dejavu", Master(ids::Attachments, {Attachment("application/x-truetype-font", dejavu)}));

  // The clusters target gets clusters behind its headers (tracks 1 and 2).
  Write("clusters", "builder_laced", Cat({clusters[0], clusters[1]}));
  Write("clusters", "builder_unknown", Cat({Cluster(0, blocks, true), Cluster(40, blocks)}));
}

// From every real file: its head up to a few clusters for the open and seek targets, its
// Segment's body for the demux target, its first clusters for the clusters target, and every
// track record for the media types target.
void CorpusSeeds(const std::vector<std::string>& files) {
  for (const std::string& path : files) {
    const std::string base = fs::path(path).filename().string();
    const Bytes bytes = ReadFile(path);
    std::vector<ScannedElement> top = ScanLevel(bytes, 0, bytes.size());
    size_t cut = std::min<size_t>(bytes.size(), 48 * 1024);
    std::vector<Bytes> firstClusters;
    for (const ScannedElement& segment : top) {
      if (segment.id != ids::Segment) continue;
      const size_t begin = segment.offset + segment.headerLength;
      const size_t end = segment.unknownSize ? bytes.size() : std::min<size_t>(bytes.size(), begin + segment.size);
      // The demux target takes the body of a Segment behind its own EBML header.
      Write("demux", base, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(std::min(end, begin + 64 * 1024))));
      int clusters = 0;
      for (const ScannedElement& child : ScanLevel(bytes, begin, end)) {
        if (child.id != ids::Cluster || child.unknownSize) continue;
        const size_t childEnd = child.offset + child.headerLength + child.size;
        if (childEnd > bytes.size()) break;
        if (++clusters <= 2)
          firstClusters.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(child.offset),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(childEnd));
        if (clusters == 3) cut = std::min(cut, childEnd);
      }
    }
    WriteFile(base + ".head", Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
    if (bytes.size() <= 64 * 1024) WriteFile(base, bytes);
    Bytes clusters;
    for (const Bytes& c : firstClusters) Append(clusters, c);
    if (!clusters.empty()) Write("clusters", base, Truncate(clusters, 64 * 1024));

    test_support::MemoryReader reader(bytes);
    CMkvFileRoot root(&reader, true);
    if (FAILED(root.Open())) continue;
    int n = 0;
    for (const CMkvTracks& tracks : root.GetSegment()->tracks)
      for (const CMkvTrackEntry& track : tracks.entries)
        Write("mediatypes", base + ".track" + std::to_string(++n), fuzz_entries::MediaTypesInputFor(track));
  }
}

// The faults target: per corpus file, a run without faults, one with short reads alone and one
// with every kind (in FaultPlan::FromBytes's order: seed, kinds, then each kind's values), and
// the player's steps after the plan (PlayStep::FromBytes: count, then kind, samples, position).
void FaultSeeds(size_t files) {
  for (size_t i = 0; i < files && i < 256; ++i) {
    const uint8_t file = static_cast<uint8_t>(i);
    Write("faults", "file" + std::to_string(i) + "_clean", {file, 0, 0, 0, file, 0});
    Write("faults", "file" + std::to_string(i) + "_short", {file, 0, 0, 0, file, 2, 0x01, 0xF4});
    Write("faults", "file" + std::to_string(i) + "_all",
          {file, 0, 0, 0, file, 0x3F, 5, 0x01, 0x2C, 0, 0, 0x40, 0, 0x10, 0, 0x01, 0x90, 20, 0, 0xC8});
    // Seeks, pauses and stops (bit 64 of the kinds byte): without faults, and with every kind.
    Write("faults", "file" + std::to_string(i) + "_steps",
          {file, 0, 0, 0, file, 0x40, 4, 0, 5, 0x01, 0xF4, 1, 3, 0, 0, 0, 0, 0x00, 0x64, 3, 2, 0x03, 0x84});
    Write("faults", "file" + std::to_string(i) + "_steps_all",
          {file, 0, 0, 0, file, 0x7F, 5, 0x01, 0x2C, 0, 0, 0x40, 0, 0x10, 0, 0x01, 0x90, 20, 0, 0xC8,
           6, 0, 3, 0x02, 0x00, 1, 2, 0, 0, 0, 1, 0x03, 0xE8, 3, 4, 0x01, 0x00, 1, 0, 0, 0, 0, 0, 0x04, 0xB0});
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTDIR CORPUSDIR\n", argv[0]);
    return 2;
  }
  g_out = argv[1];
  setenv("MKV_CORPUS_DIR", argv[2], 1);
  BuilderSeeds();
  CorpusSeeds(corpus::Files());
  FaultSeeds(corpus::Files().size());
  return 0;
}
