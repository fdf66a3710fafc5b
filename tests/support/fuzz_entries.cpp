#include "support/fuzz_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "common/mf/baseobject.h"
#include "mkv/demux/fontinstaller.h"
#include "mkv/demux/qzmkvdmxcore.h"
#include "mkv/demux/qzmkvdmxinputpin.h"
#include "mkv/demux/qzmkvdmxoutputpin.h"
#include "mkv/demux/mkvreadingstate.h"
#include "mkv/ebml/mkvfile.h"
#include "mkv/mediatypes/audio_mediatypes.h"
#include "mkv/mediatypes/subtitle_mediatypes.h"
#include "mkv/mediatypes/video_mediatypes.h"
#include "mkv/mediatypes/videoinfo_convert.h"
#include "mkv/mftypes/mftypes.h"
#include "platform/posix/gdi_fonts.h"
#include "support/contract_run.h"
#include "support/corpus.h"
#include "support/ebml_builder.h"
#include "support/faulty_playback.h"
#include "support/memory_reader.h"
#include "support/mkv_ids.h"

namespace fuzz_entries {
namespace {

using test_support::MemoryReader;

// Reads every byte of a value's block, so that a block shorter than it claims is a finding.
uint32_t TouchFormat(const AM_MEDIA_TYPE& type) {
  uint32_t sum = 0;
  if (type.cbFormat && type.pbFormat)
    for (ULONG i = 0; i < type.cbFormat; ++i) sum += type.pbFormat[i];
  return sum;
}

// A built type in every form a consumer makes of it: a copy, and the VideoInfo alternative.
void UseMediaType(const CMediaType& type) {
  // The sums are stored in a volatile so that the compiler cannot drop the reads behind them.
  volatile uint32_t sink = TouchFormat(type);
  CMediaType copy(type);
  sink = sink + TouchFormat(copy);
  CMediaType videoInfo;
  if (SUCCEEDED(ConvertToVideoInfo(&type, &videoInfo))) sink = sink + TouchFormat(videoInfo);
  (void)sink;
}

// S_FALSE for other track types is a success code, so callers compare the result with S_OK before
// they use `type`; SUCCEEDED would let an unbuilt type through.
HRESULT BuildForTrackType(const CMkvTrackEntry& track, uint64_t trackType, CMediaType& type, ULONG& bufferSize) {
  switch (trackType) {
    case ebml_test::ids::kTrackVideo: return BuildVideoMediaType(track, type, bufferSize);
    case ebml_test::ids::kTrackAudio: return BuildAudioMediaType(track, type, bufferSize);
    case ebml_test::ids::kTrackSubtitle: return BuildSubtitleMediaType(track, type, bufferSize);
    default: return S_FALSE;
  }
}

// Every record of the segment, read as a consumer reads it.
void VisitRecords(CMkvFileRoot& root) {
  // The segment is used without a null check, so the root must have been opened successfully
  // before this is called.
  CMkvSegment& segment = *root.GetSegment();
  volatile uint64_t sink = 0;
  for (const CMkvSeekHead& head : segment.seekHeads)
    for (const CMkvSeek& seek : head.seeks) sink = sink + seek.SeekID.value + seek.SeekPosition.value;
  CMkvElement whole(&root);
  for (uint32_t id : {ebml_test::ids::Cues, ebml_test::ids::Cluster, ebml_test::ids::Chapters})
    sink = sink + whole.LookupSeekPosition(id, 0);
  for (CMkvTracks& tracks : segment.tracks) {
    for (CMkvTrackEntry& track : tracks.entries) {
      CMkvByteArray codecPrivate = track.CodecPrivate;
      sink = sink + track.ApplyContentEncodings(codecPrivate, kMkvScopeCodecPrivate);
      // The codec identifier serves as a made-up frame, so the frame scope of the encodings runs
      // even for a track without blocks.
      CMkvByteArray frame;
      frame.Assign(track.CodecID.span());
      sink = sink + track.ApplyContentEncodings(frame, kMkvScopeFrames) + frame.size();
    }
  }
  for (const CMkvCues& cues : segment.cues)
    for (const CMkvCuePoint& point : cues.points)
      for (const CMkvCueTrackPositions& positions : point.trackPositions)
        sink = sink + point.CueTime.value + positions.CueClusterPosition.value + positions.references.size();
  for (const CMkvAttachments& attachments : segment.attachments)
    for (const CMkvAttachedFile& file : attachments.files) sink = sink + file.dataPos + file.dataSize;
  for (const CMkvChapters& chapters : segment.chapters) sink = sink + chapters.editions.size();
  (void)sink;
}

// Walks one track as an output walks it, with the times of every block.
void WalkTrack(CMkvFileRoot& root, TrackOutcome& outcome, bool recordFrames, size_t maxBlocks) {
  // The caller fills in `outcome.number` beforehand, as Init looks for that track. After that
  // FillQueue and TakeBlock alternate, one block per turn, until the queue stays empty or
  // `maxBlocks` is reached.
  CMkvReadingState state;
  outcome.init = state.Init(&root, outcome.number, nullptr);
  if (FAILED(outcome.init)) return;
  while (outcome.blocks < maxBlocks && state.FillQueue() > 0) {
    std::unique_ptr<CMkvBlock> rec = state.TakeBlock();
    const uint64_t block = outcome.blocks++;
    const uint64_t clusterEnd = state.cluster ? state.cluster->End() : 0;  // before the walk moves on
    const CMkvBlockTimes times = state.TimesOf(*rec);
    // One duration is worked out for the whole block from its times and its frame count; each
    // frame's own time then follows from its index.
    const LONGLONG duration = FrameDuration(times.start, times.end, rec->frames.size());
    size_t i = 0;
    for (const CMkvByteArray& frame : rec->frames) {
      volatile LONGLONG time = FrameTime(times.start, duration, i++);
      (void)time;
      // Recording reads the whole frame for its checksum. Otherwise the last byte is enough to
      // show a buffer shorter than its size, at little cost on long walks. An empty frame is left
      // out, since size() - 1 would wrap around.
      if (recordFrames)
        outcome.frames.push_back({frame.size(), corpus::Crc32(frame.data(), frame.size()), block, clusterEnd});
      else if (frame.size())
        (void)*(volatile const BYTE*)&frame.data()[frame.size() - 1];
    }
  }
}

// A file made of fixed, sound headers and the fuzzed bytes as the body of a Segment of unknown
// size, so that the fuzzer spends its effort inside the Segment.
ebml_test::Bytes BehindHeaders(const ebml_test::Bytes& segmentHead, Input body) {
  using namespace ebml_test;
  // An unknown size spares the Segment header from stating the body's length, so a head prepared
  // once fits in front of input of any length.
  Bytes file = Cat({EbmlHeader(), Id(ids::Segment), UnknownSize(8), segmentHead});
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// Takes values from the front of the input; zeros once it is used up.
class InputReader {
 public:
  explicit InputReader(Input data) : m_data(data) {}
  uint8_t Byte() { return m_data.empty() ? 0 : Take(1)[0]; }
  uint64_t Uint(int bytes) {
    uint64_t value = 0;
    // The first byte is the highest: 01 02 gives 0x0102. If the input ends midway, zeros fill the
    // low places, so a lone 01 read as two bytes gives 0x0100.
    for (int i = 0; i < bytes; ++i) value = value << 8 | Byte();
    return value;
  }
  // A number that is mostly small but can be anything.
  uint64_t Number() {
    // The low three bits say how many bytes follow, with 0 standing for eight. So 02 01 40 gives
    // 0x140, while 08 also asks for eight bytes. On used-up input the result is 0.
    const uint8_t width = Byte();
    return Uint(width & 7 ? (width & 7) : 8);
  }
  double Double() {
    // The bits are taken as they come, so NaN, infinities and negative numbers reach the builders
    // too.
    const uint64_t bits = Uint(8);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  Input Bytes(size_t count) { return Take(count); }
  Input Rest() { return Take(m_data.size()); }

 private:
  // A request for more than is left is cut short, so the span can be smaller than asked for, or
  // empty. It points into the caller's input, which has to outlive it.
  Input Take(size_t count) {
    count = std::min(count, m_data.size());
    Input taken = m_data.first(count);
    m_data = m_data.subspan(count);
    return taken;
  }
  Input m_data;
};

// An entry's position is part of the input format: BuildMediaTypes selects by it and
// MediaTypesInputFor writes it. Adding, removing or reordering entries changes what saved inputs
// mean. The table can hold at most 63 entries, or the byte 0xFF would no longer select free text.
constexpr std::string_view kCodecIds[] = {
    "V_MS/VFW/FOURCC", "V_REAL/RV10", "V_REAL/RV40", "V_SNOW", "V_VP8", "V_VP9", "V_MPEG1", "V_MPEG2",
    "V_THEORA", "V_MPEG4/ISO/ASP", "V_MPEG4/ISO/AVC", "V_MPEGH/ISO/HEVC",
    "A_AAC", "A_AAC/MPEG4/LC/SBR", "A_AAC/MPEG2/MAIN", "A_AC3", "A_DTS", "A_FLAC", "A_MPEG/L1", "A_MPEG/L2",
    "A_MPEG/L3", "A_MS/ACM", "A_OPUS", "A_PCM/FLOAT/IEEE", "A_PCM/INT/LIT", "A_REAL/COOK", "A_REAL/28_8",
    "A_TTA1", "A_VORBIS", "A_VORBIS2", "A_WAVPACK4",
    "S_ASS", "S_LINE21", "S_SSA", "S_SSF", "S_TEXT/ASCII", "S_TEXT/ASS", "S_TEXT/SSA", "S_TEXT/SSF",
    "S_TEXT/USF", "S_TEXT/UTF8", "S_USF", "S_VOBSUB"};

void SetUInt(CMkvUInt& field, uint64_t value) { field.SetDefault(value); }

// A failed check of an entry: says which, then stops the process as a crash would.
[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

// One of the installer's temporary files, held open from its installation on. In a temporary
// directory shared with other processes (two fuzz workers, tests run side by side) a name the
// installer deleted may at once be another process's new file, so the name alone cannot tell
// whether our file is gone; the open file can: once deleted it has no name left.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // Nobody else may delete it while it is installed.
    if (m_fd < 0) Finding("an installed temporary font file is missing");
  }
  HeldFile(HeldFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Deleted() const {
    struct stat st;
    return ::fstat(m_fd, &st) == 0 && st.st_nlink == 0;
  }

 private:
  int m_fd;
};

// The media source as the core sees it: every stream selected, every sample taken and its bytes
// looked at; a stream wants samples until it has `m_perRequest` of one request.
class DrainingSource final : public MKVSourceDelivery {
 public:
  DrainingSource() { m_state = STATE_STARTED; }

  // Starts a new request: NeedsMoreSamples answers 1 until `samples` further samples have come.
  // `delivered` is not reset, as DrainOutputs measures progress by it.
  void NextRequest(size_t samples) {
    m_perRequest = samples;
    m_inRequest = 0;
  }
  // Counts the sample before looking into it, so one without a usable buffer still counts as
  // progress. The buffer reference obtained here is released again on each path that got one.
  HRESULT DeliverSample(DWORD, IMFSample* sample) override {
    ++delivered;
    ++m_inRequest;
    IMFMediaBuffer* buffer = nullptr;
    if (SUCCEEDED(sample->GetBufferByIndex(0, &buffer))) {
      BYTE* data = nullptr;
      DWORD length = 0;
      if (SUCCEEDED(buffer->Lock(&data, nullptr, &length))) {
        // An empty buffer has neither a first nor a last byte to read.
        if (length) m_sink = m_sink + data[0] + data[length - 1];
        buffer->Unlock();
      }
      buffer->Release();
    }
    return S_OK;
  }
  HRESULT EndOfStream(DWORD) override {
    ended = true;
    return S_OK;
  }
  LONG NeedsMoreSamples(DWORD) override { return m_inRequest < m_perRequest ? 1 : 0; }
  BOOL IsStreamSelected(DWORD) override { return TRUE; }
  // Errors reported this way are dropped; DrainOutputs stops on a failed request or on one that
  // brings nothing.
  void ReportError(HRESULT) override {}

  bool ended = false;
  uint64_t delivered = 0;

 private:
  size_t m_perRequest = 0;
  size_t m_inRequest = 0;
  volatile unsigned m_sink = 0;
};

// Requests samples of every output until it ends or `limit` samples have come.
void DrainOutputs(CQzMkvDmxCore& core, DrainingSource& source, size_t limit) {
  for (int i = 0; i < core.GetOutputCount(); ++i) {
    CQzMkvDmxOutputPin* output = core.GetOutput(i);
    output->RequestHeaders();
    // One source serves all outputs in turn, so the end flag left by the previous output must be
    // cleared, or this one would be skipped.
    source.ended = false;
    const uint64_t first = source.delivered;
    // The limit is checked between requests, so it can be passed: at 16 samples a request, a limit
    // of 100 stops at 112.
    while (!source.ended && source.delivered - first < limit) {
      const uint64_t before = source.delivered;
      source.NextRequest(16);
      if (FAILED(core.ServeSampleRequest(output))) break;
      // Without this exit, an output that neither delivers nor ends would keep the loop going
      // forever.
      if (source.delivered == before && !source.ended) break;  // nothing more comes
    }
  }
}

}  // namespace

FileOutcome ExerciseFile(IAsyncReader* reader, bool recordFrames, size_t maxBlocks) {
  FileOutcome outcome;
  CMkvFileRoot root(reader, true);
  outcome.open = root.Open();
  if (FAILED(outcome.open)) return outcome;
  VisitRecords(root);
  // Declared outside the loop, so the fonts stay installed while the later tracks are built and
  // walked.
  CFontInstaller fonts;  // removes what it installed when it goes
  bool subtitles = false;
  for (CMkvTracks& tracks : root.GetSegment()->tracks) {
    for (CMkvTrackEntry& track : tracks.entries) {
      // This reference holds for one turn only, since the next emplace_back may move the vector's
      // elements.
      TrackOutcome& t = outcome.tracks.emplace_back();
      t.number = track.TrackNumber.value;
      t.type = track.TrackType.value;
      // Attachments belong to the segment and not to a track, so the first subtitle track installs
      // them for all.
      if (t.type == ebml_test::ids::kTrackSubtitle && !subtitles) {
        subtitles = true;
        fonts.InstallAttachedFonts(root);
      }
      CMediaType type;
      ULONG bufferSize = 0;
      t.mediaType = BuildForTrackType(track, t.type, type, bufferSize);
      if (t.mediaType == S_OK) UseMediaType(type);
      // The blocks are walked whatever the builder answered; the two results are kept apart in the
      // outcome.
      WalkTrack(root, t, recordFrames, maxBlocks);
    }
  }
  return outcome;
}

void OpenFile(Input data) {
  // The reader can live on the stack because its Release only counts down and does not delete.
  MemoryReader reader(ebml_test::Bytes(data.begin(), data.end()));
  reader.recordCalls = false;
  // Bounded well below the block bound of the suite: every block costs a few reads per track.
  ExerciseFile(&reader, false, 2000);
}

void BuildMediaTypes(Input data) {
  InputReader in(data);
  CMkvTrackEntry track;
  const uint8_t codec = in.Byte();
  constexpr size_t kKnown = std::size(kCodecIds);
  if (codec < kKnown * 4) {
    const std::string_view id = kCodecIds[codec % kKnown];
    track.CodecID.Assign({reinterpret_cast<const BYTE*>(id.data()), id.size()});
  } else {
    track.CodecID.Assign(in.Bytes(in.Byte() & 31));  // any text, also with zero bytes
  }
  const uint8_t kind = in.Byte();
  CMkvVideo& video = track.Video;
  SetUInt(video.PixelWidth, in.Number());
  SetUInt(video.PixelHeight, in.Number());
  if (kind & 1) SetUInt(video.DisplayWidth, in.Number());
  if (kind & 2) SetUInt(video.DisplayHeight, in.Number());
  if (kind & 4) video.FrameRate.SetDefault(in.Double());
  if (kind & 8) SetUInt(track.DefaultDuration, in.Number());
  CMkvAudio& audio = track.Audio;
  if (kind & 16) audio.SamplingFrequency.SetDefault(in.Double());
  if (kind & 32) audio.OutputSamplingFrequency.SetDefault(in.Double());
  SetUInt(audio.Channels, in.Number());
  if (kind & 64) SetUInt(audio.BitDepth, in.Number());
  if (kind & 128) {
    const Input language = in.Bytes(in.Byte() & 7);
    track.Language.assign(language.begin(), language.end());
    const size_t units = in.Byte() & 0x1F;
    for (size_t i = 0; i < units * 16; ++i) track.Name.push_back(static_cast<WCHAR>(in.Uint(2)));
  }
  track.CodecPrivate.Assign(in.Rest());

  const char first = track.CodecID.text()[0];
  const uint64_t trackType = first == 'V' ? ebml_test::ids::kTrackVideo
                             : first == 'A' ? ebml_test::ids::kTrackAudio
                                            : ebml_test::ids::kTrackSubtitle;
  // Every builder sees every record: a builder is chosen by the track type, not the identifier.
  for (uint64_t t : {trackType, uint64_t{ebml_test::ids::kTrackVideo}, uint64_t{ebml_test::ids::kTrackAudio},
                     uint64_t{ebml_test::ids::kTrackSubtitle}}) {
    CMediaType type;
    ULONG bufferSize = 0;
    if (BuildForTrackType(track, t, type, bufferSize) == S_OK) UseMediaType(type);
  }
  // The Media Foundation mapping, under the record's own codec ID and under those only it knows;
  // the codec private data laid out as a frame in the layout the type implies.
  static constexpr std::string_view kMappedOnly[] = {"V_AV1",    "V_MJPEG",  "V_MPEG4/ISO/SP", "A_EAC3",
                                                     "A_TRUEHD", "A_ALAC",   "A_PCM/INT/BIG",  "S_HDMV/PGS",
                                                     "S_TEXT/WEBVTT"};
  auto map = [&](const CMkvTrackEntry& record) {
    mftypes::StreamType mapped;
    if (mftypes::BuildStreamType(record, mapped) != S_OK) return;
    const std::span<const BYTE> frame = record.CodecPrivate.span();
    for (bool key : {false, true}) {
      std::vector<BYTE> out(mftypes::LaidOutSize(mapped.layout, frame, key));
      mftypes::LayOut(mapped.layout, frame, key, out.data());
    }
  };
  map(track);
  for (std::string_view id : kMappedOnly) {
    track.CodecID.Assign({reinterpret_cast<const BYTE*>(id.data()), id.size()});
    map(track);
  }
}

CoreOutcome RunCore(IAsyncReader* reader, std::span<const LONGLONG> positions, size_t samplesAfterSeek) {
  CoreOutcome outcome;
  // The core is given a pointer to the source, so the source is declared first and destroyed after
  // it.
  DrainingSource source;
  CQzMkvDmxCore core(&source);
  outcome.open = core.GetInputPin()->Open(reader);
  if (SUCCEEDED(outcome.open)) {
    outcome.outputs = core.GetOutputCount();
    DrainOutputs(core, source, kMaxBlocksPerTrack);
    for (LONGLONG position : positions) {
      LONGLONG reached = position;
      // The result is not looked at: delivery is tried again even if the position was refused.
      core.SetPositions(&reached);
      DrainOutputs(core, source, samplesAfterSeek);
    }
  }
  // Close is called after a failed Open as well.
  core.Close();
  outcome.samples = source.delivered;
  return outcome;
}

void DeliverSegmentBody(Input data) {
  // Nothing is put between the Segment header and the input, so unlike with BehindHeaders' callers
  // the track list has to come from the fuzzed bytes too.
  ebml_test::Bytes file = ebml_test::Cat({ebml_test::EbmlHeader(), ebml_test::Id(0x18538067), ebml_test::UnknownSize(8)});
  file.insert(file.end(), data.begin(), data.end());
  MemoryReader reader(std::move(file));
  reader.recordCalls = false;
  DrainingSource source;
  CQzMkvDmxCore core(&source);
  if (SUCCEEDED(core.GetInputPin()->Open(&reader))) {
    constexpr size_t kSamplesPerOutput = 100;
    DrainOutputs(core, source, kSamplesPerOutput);
    // Starting from 0 keeps the positions below defined even if no duration is written. A duration
    // of 90 gives the positions 30, 90, -1 and 46.
    LONGLONG duration = 0;
    core.GetDuration(&duration);
    for (LONGLONG position : {duration / 3, duration, LONGLONG{-1}, duration / 2 + 1}) {
      core.SetPositions(&position);
      DrainOutputs(core, source, kSamplesPerOutput);
    }
  }
  core.Close();
}

void DeliverAndSeek(Input data) {
  InputReader in(data);
  const uint8_t kind = in.Byte();
  std::vector<LONGLONG> positions(kind & 7);
  // Four bytes 00 00 03 E8 are 1000 ms and become 10,000,000 units of 100 ns; FF FF FF FF is -1 ms
  // and becomes -10,000. The 64-bit factor keeps the product from overflowing.
  for (LONGLONG& p : positions) {
    // Milliseconds as a signed 32-bit number, or (with bit 3) any 64-bit value.
    p = kind & 8 ? static_cast<LONGLONG>(in.Uint(8)) : static_cast<int32_t>(in.Uint(4)) * LONGLONG{10000};
  }
  const Input file = in.Rest();
  MemoryReader reader(ebml_test::Bytes(file.begin(), file.end()));
  reader.recordCalls = false;
  RunCore(&reader, positions, 200);
}

// Writes values in the order BuildMediaTypes reads them. What exceeds its count byte's range is
// cut, to 31 bytes of identifier, 7 of language and 496 characters of name, so a long record comes
// back shortened.
std::vector<uint8_t> MediaTypesInputFor(const CMkvTrackEntry& track) {
  std::vector<uint8_t> out;
  auto number = [&](uint64_t value) {
    out.push_back(0);  // width 0: eight bytes follow
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
  };
  auto floating = [&](double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(bits >> shift));
  };
  const std::string_view id(track.CodecID.text());
  // The table's size serves as the mark for an identifier that is not in it.
  size_t index = std::size(kCodecIds);
  for (size_t i = 0; i < std::size(kCodecIds); ++i)
    if (kCodecIds[i] == id) index = i;
  if (index < std::size(kCodecIds)) {
    out.push_back(static_cast<uint8_t>(index));
  } else {
    // 0xFF lies above the range that selects a known identifier, so the reader expects a length
    // and the text itself.
    out.push_back(0xFF);
    const size_t length = std::min<size_t>(id.size(), 31);
    out.push_back(static_cast<uint8_t>(length));
    for (size_t i = 0; i < length; ++i) out.push_back(static_cast<uint8_t>(id[i]));
  }
  const CMkvVideo& video = track.Video;
  const CMkvAudio& audio = track.Audio;
  // The bits must match the tests in BuildMediaTypes. Bits 16 and 128 are set without a condition:
  // the sampling frequency is written whether or not it was set, and language and name follow with
  // counts that may be 0.
  const uint8_t kind = (video.DisplayWidth.isSet ? 1 : 0) | (video.DisplayHeight.isSet ? 2 : 0) |
                       (video.FrameRate.isSet ? 4 : 0) | (track.DefaultDuration.isSet ? 8 : 0) | 16 |
                       (audio.OutputSamplingFrequency.isSet ? 32 : 0) | (audio.BitDepth.isSet ? 64 : 0) | 128;
  out.push_back(kind);
  number(video.PixelWidth.value);
  number(video.PixelHeight.value);
  if (kind & 1) number(video.DisplayWidth.value);
  if (kind & 2) number(video.DisplayHeight.value);
  if (kind & 4) floating(video.FrameRate.value);
  if (kind & 8) number(track.DefaultDuration.value);
  floating(audio.SamplingFrequency.value);
  if (kind & 32) floating(audio.OutputSamplingFrequency.value);
  number(audio.Channels.value);
  if (kind & 64) number(audio.BitDepth.value);
  const size_t language = std::min<size_t>(track.Language.size(), 7);
  out.push_back(static_cast<uint8_t>(language));
  out.insert(out.end(), track.Language.begin(), track.Language.begin() + static_cast<std::ptrdiff_t>(language));
  // Rounded up to whole units: a name of 20 characters takes 2 units, is padded with 12 zeros and
  // comes back 32 characters long.
  const size_t units = std::min<size_t>((track.Name.size() + 15) / 16, 31);
  out.push_back(static_cast<uint8_t>(units));
  for (size_t i = 0; i < units * 16; ++i) {
    const WCHAR unit = i < track.Name.size() ? track.Name[i] : 0;
    out.push_back(static_cast<uint8_t>(unit >> 8));
    out.push_back(static_cast<uint8_t>(unit));
  }
  out.insert(out.end(), track.CodecPrivate.data(), track.CodecPrivate.data() + track.CodecPrivate.size());
  return out;
}

void InstallFonts(Input data) {
  using namespace ebml_test;
  // A SeekHead that names the Attachments right behind the headers, where the body begins: the
  // segment walk reads attachments only through the seek index.
  static const Bytes head = [] {
    const Bytes rest = Cat({Info(), Tracks({TrackEntry(1, ids::kTrackSubtitle, "S_TEXT/ASS")})});
    auto seekHead = [](uint64_t position) {
      return Master(ids::SeekHead, {Master(ids::Seek, {Binary(ids::SeekID, Id(ids::Attachments)),
                                                       Uint(ids::SeekPosition, position, 8)})});
    };
    return Cat({seekHead(seekHead(0).size() + rest.size()), rest});
  }();
  MemoryReader reader(BehindHeaders(head, data));
  reader.recordCalls = false;
  CMkvFileRoot root(&reader, true);
  if (FAILED(root.Open())) return;
  std::vector<HeldFile> files;
  {
    CFontInstaller installer;
    installer.InstallAttachedFonts(root);
    for (const std::string& path : installer.fileFonts) files.emplace_back(path);
    installer.RemoveFonts();
    if (!installer.fileFonts.empty() || !installer.memoryFonts.empty()) Finding("the installer's lists are not empty after RemoveFonts");
  }
  // Everything the installer put in place is gone again: the fonts and their temporary files.
  if (!platform::InstalledFonts().empty()) Finding("fonts left installed after RemoveFonts");
  for (const HeldFile& file : files)
    if (!file.Deleted()) Finding("a temporary font file left behind after RemoveFonts");
}

void WalkClusters(Input data) {
  using namespace ebml_test;
  // The track numbers 1 and 2 must agree with those walked below. The head is built on the first
  // run and reused by later ones.
  static const Bytes head =
      Cat({Info(1000000), Tracks({VideoTrack(1, "V_VP8", 320, 240), AudioTrack(2, "A_VORBIS", 48000, 2)})});
  MemoryReader reader(BehindHeaders(head, data));
  reader.recordCalls = false;
  CMkvFileRoot root(&reader, true);
  if (FAILED(root.Open())) return;
  for (uint64_t number : {1, 2}) {
    // WalkTrack makes its own reading state, so the second track is walked independently of how
    // far the first one got. The outcome is thrown away.
    TrackOutcome track;
    track.number = number;
    WalkTrack(root, track, false, 10000);
  }
}

void PlayWithFaults(Input data) {
  static const std::vector<std::string> files = corpus::Files();
  if (files.empty() || data.empty()) return;
  static const bool started = SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_FULL));
  if (!started) Finding("the platform did not start");
  std::string path = files[data[0] % files.size()];
  if (data[0] == kFileByName && data.size() >= 2 && data.size() - 2 >= data[1]) {
    const std::string name(reinterpret_cast<const char*>(data.data() + 2), data[1]);
    for (const std::string& file : files)
      if (std::filesystem::path(file).filename() == name) path = file;
    data = data.subspan(2 + data[1]);
  } else {
    data = data.subspan(1);
  }
  std::error_code error;
  const uint64_t length = std::filesystem::file_size(path, error);
  if (error) return;

  // Taken before any play: a source shut down a moment ago may still count while work items in
  // flight let go of it.
  const LONG objectsBefore = MediaFoundationSamples::BaseObject::ModuleCount();
  // What the file gives with nothing going wrong, once per file.
  static std::map<std::string, test_support::FaultyPlayback> clean;
  if (!clean.count(path)) clean[path] = test_support::PlayWithFaults(path, test_support::FaultPlan{});
  const test_support::FaultyPlayback& whole = clean[path];
  if (!whole.ended || FAILED(whole.error)) Finding("a corpus file does not play to its end without faults");

  std::span<const uint8_t> rest;
  const test_support::FaultPlan plan = test_support::FaultPlan::FromBytes(data, length, &rest);
  const std::vector<test_support::PlayStep> steps = test_support::PlayStep::FromBytes(rest);
  const test_support::FaultyPlayback played =
      test_support::PlayWithFaults(path, plan, std::chrono::seconds(5), UINT64_MAX, steps);
  if (played.timedOut) Finding("the presentation neither ended nor failed in time");
  if (played.lockHeld) Finding("the source lock stayed held, or Stop or Shutdown did not return, after the play");
  const bool failure = FAILED(played.open) || FAILED(played.start) || FAILED(played.error);
  // Seeks and pauses change which samples come; without faults such a play still ends well.
  if (!failure && steps.empty() && (played.samples != whole.samples || played.checksum != whole.checksum))
    Finding("samples lost or damaged without a failure event");
  if (played.faults == 0 && (failure || !played.ended)) Finding("a play without faults did not end well");
  // Work items still in flight let go of the source shortly after its shutdown (later on a
  // loaded machine).
  for (int i = 0; i < 2000 && MediaFoundationSamples::BaseObject::ModuleCount() != objectsBefore; ++i) Sleep(5);
  if (MediaFoundationSamples::BaseObject::ModuleCount() != objectsBefore) Finding("a source outlived its run");
}

namespace {

// The file the input names and the rest of the input.
const test_support::ContractFile* ContractFileOf(Input& data) {
  const std::vector<test_support::ContractFile>& files = test_support::ContractFiles();
  if (data.empty()) return nullptr;
  const test_support::ContractFile* file = &files[data[0] % files.size()];
  if (data[0] == kFileByName && data.size() >= 2 && data.size() - 2 >= data[1]) {
    const std::string name(reinterpret_cast<const char*>(data.data() + 2), data[1]);
    for (const test_support::ContractFile& f : files)
      if (f.name == name) file = &f;
    data = data.subspan(2 + data[1]);
  } else {
    data = data.subspan(1);
  }
  return file;
}

void StartPlatform() {
  static const bool started = SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_FULL));
  if (!started) Finding("the platform did not start");
}

}  // namespace

void CheckContract(Input data) {
  StartPlatform();
  if (const test_support::ContractFile* file = ContractFileOf(data)) test_support::RunContract(*file, data, 1);
}

void CheckContractThreaded(Input data) {
  StartPlatform();
  const test_support::ContractFile* file = ContractFileOf(data);
  if (!file || data.empty()) return;
  const int threads = 2 + data[0] % 3;
  test_support::RunContract(*file, data.subspan(1), threads);
}

std::span<const Target> Targets() {
  static constexpr Target kTargets[] = {
      {"open", OpenFile},
      {"mediatypes", BuildMediaTypes},
      {"fonts", InstallFonts},
      {"clusters", WalkClusters},
      {"seek", DeliverAndSeek},
      {"demux", DeliverSegmentBody},
      {"faults", PlayWithFaults},
      {"contract", CheckContract},
      {"contract_threads", CheckContractThreaded},
  };
  return kTargets;
}

}  // namespace fuzz_entries
