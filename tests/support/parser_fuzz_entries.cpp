// The entry points of the fuzz targets over the parsers of the Media Foundation side and the
// content encodings: zlib inflation, the Annex B layout, the configuration records, the language
// tags. Each checks what it gets against what the input implies, not only that nothing breaks.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mkv/ebml/mkvtrack.h"
#include "mkv/mfsource/languagetag.h"
#include "mkv/mfsource/streamattributes.h"
#include "mkv/mftypes/mftypes.h"
#include "platform/com_ptr.h"
#include "support/ebml_builder.h"
#include "support/fuzz_entries.h"
#include "support/fuzz_input.h"
#include "support/memory_reader.h"
#include "support/mkv_ids.h"

namespace fuzz_entries {
namespace {

using Bytes = std::vector<BYTE>;
using ebml_test::ids::kTrackAudio;
using ebml_test::ids::kTrackSubtitle;
using ebml_test::ids::kTrackVideo;

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

bool Equal(std::span<const BYTE> a, std::span<const BYTE> b) { return std::ranges::equal(a, b); }

// ---- zlib ------------------------------------------------------------------------------------

// What zlib makes of `data` with an output of at most `cap` bytes, the plain way: the whole
// stream inflated in small steps. Empty when it is damaged, ends early or gives more than `cap`.
std::optional<Bytes> InflatedByZlib(std::span<const BYTE> data, size_t cap) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  Bytes out;
  BYTE chunk[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    const size_t produced = sizeof chunk - stream.avail_out;
    if (out.size() + produced > cap) {
      status = Z_BUF_ERROR;
      break;
    }
    out.insert(out.end(), chunk, chunk + produced);
    if (status == Z_BUF_ERROR && produced == 0) break;  // all input taken and no end
    if (status == Z_BUF_ERROR) status = Z_OK;
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// One ContentEncoding from the input: [order, scope, type, algorithm, settings length, settings].
CMkvContentEncoding EncodingFrom(InputReader& in) {
  CMkvContentEncoding encoding;
  encoding.ContentEncodingOrder.SetDefault(in.Byte() & 3);
  encoding.ContentEncodingScope.SetDefault(in.Byte() & 7);
  const uint8_t type = in.Byte();
  encoding.ContentEncodingType.SetDefault(type < 0xF0 ? 0 : type & 3);
  encoding.ContentCompAlgo.SetDefault(in.Byte() % 5);
  encoding.ContentCompSettings.Assign(in.Bytes(in.Byte() & 15));
  return encoding;
}

constexpr std::string_view kEncodedCodecs[] = {"A_AAC", "V_MPEG4/ISO/AVC", "S_TEXT/UTF8", "V_MPEG2", "A_VORBIS",
                                               "V_MPEGH/ISO/HEVC"};

// The encodings on the one track of a whole file, with the rest of the input as its codec private
// data and frames: opened, walked and delivered as any file.
void EncodedTrackInAFile(InputReader& in, const std::vector<CMkvContentEncoding>& encodings) {
  using namespace ebml_test;
  const std::string_view codec = kEncodedCodecs[in.Byte() % std::size(kEncodedCodecs)];
  std::vector<Bytes> children;
  for (const CMkvContentEncoding& e : encodings) {
    children.push_back(Master(ids::ContentEncoding,
                              {Uint(ids::ContentEncodingOrder, e.ContentEncodingOrder.value),
                               Uint(ids::ContentEncodingScope, e.ContentEncodingScope.value),
                               Uint(ids::ContentEncodingType, e.ContentEncodingType.value),
                               Master(ids::ContentCompression,
                                      {Uint(ids::ContentCompAlgo, e.ContentCompAlgo.value),
                                       Binary(ids::ContentCompSettings,
                                              Bytes(e.ContentCompSettings.span().begin(), e.ContentCompSettings.span().end()))})}));
  }
  const Input codecPrivate = in.Bytes(in.Uint(2));
  const uint64_t type = codec[0] == 'V' ? kTrackVideo : codec[0] == 'A' ? kTrackAudio : kTrackSubtitle;
  Bytes extra = Cat({Binary(ids::CodecPrivate, Bytes(codecPrivate.begin(), codecPrivate.end())),
                     Master(ids::ContentEncodings, children)});
  const Bytes settings = type == kTrackVideo   ? Master(ids::Video, {Uint(ids::PixelWidth, 64), Uint(ids::PixelHeight, 48)})
                         : type == kTrackAudio ? Master(ids::Audio, {Float(ids::SamplingFrequency, 48000), Uint(ids::Channels, 2)})
                                               : Bytes{};
  std::vector<Bytes> blocks;
  for (int16_t time = 0; blocks.size() < 16; time += 40) {
    const uint64_t length = in.Uint(3);  // room for a bomb past the reader's cap
    const Input frame = in.Bytes(length);
    if (frame.empty() && length) break;
    blocks.push_back(SimpleBlock({1, time, kKeyFrame, Lacing::None, {Bytes(frame.begin(), frame.end())}}));
  }
  const Bytes file = Cat({EbmlHeader(), Segment({Info(1000000), Tracks({TrackEntry(1, type, codec, {settings, extra})}),
                                                 Cluster(0, blocks)})});
  test_support::MemoryReader walked(file);
  walked.recordCalls = false;
  ExerciseFile(&walked, false, 64);
  test_support::MemoryReader delivered(file);
  delivered.recordCalls = false;
  const LONGLONG positions[] = {0};
  RunCore(&delivered, positions, 16);
}

// ---- Annex B ---------------------------------------------------------------------------------

// The NAL units of a frame of `lengthSize`-byte lengths, up to the first that is not whole.
std::vector<std::span<const BYTE>> UnitsOf(std::span<const BYTE> frame, unsigned lengthSize) {
  std::vector<std::span<const BYTE>> units;
  if (lengthSize == 0) return units;
  while (frame.size() >= lengthSize) {
    uint64_t length = 0;
    for (unsigned i = 0; i < lengthSize; ++i) length = length << 8 | frame[i];
    frame = frame.subspan(lengthSize);
    if (length > frame.size()) break;
    if (length) units.push_back(frame.first(static_cast<size_t>(length)));
    frame = frame.subspan(static_cast<size_t>(length));
  }
  return units;
}

constexpr BYTE kStartCode[4] = {0, 0, 0, 1};

// A frame laid out as the source lays it out, checked against what the layout promises.
void CheckLaidOut(const mftypes::SampleLayout& layout, std::span<const BYTE> frame, bool key) {
  const size_t size = mftypes::LaidOutSize(layout, frame, key);
  Bytes out(size);
  if (size) mftypes::LayOut(layout, frame, key, out.data());
  // Where the delivery lays a frame out in its own buffer, the same bytes come out.
  if (mftypes::LaysOutInPlace(layout)) {
    const size_t at = mftypes::InPlaceFrameOffset(layout, key);
    Bytes buffer(at + frame.size());
    std::copy(frame.begin(), frame.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
    const size_t written = mftypes::LayOutInPlace(layout, buffer, key);
    if (written != size || !Equal(std::span<const BYTE>(buffer).first(std::min(written, buffer.size())), out))
      Finding("a frame laid out in place differs from the frame laid out while copied");
  }
  switch (layout.kind) {
    case mftypes::SampleLayout::Kind::kAsStored:
      if (!Equal(out, frame)) Finding("a frame stored as it is came out changed");
      return;
    case mftypes::SampleLayout::Kind::kSwapBytes: {
      if (size != frame.size()) Finding("byte swapping changed the frame's size");
      const size_t step = std::max(1u, layout.sampleBytes), whole = frame.size() - frame.size() % step;
      for (size_t i = 0; i < frame.size(); ++i) {
        const size_t from = i < whole ? i - i % step + (step - 1 - i % step) : i;
        if (out[i] != frame[from]) Finding("a byte of a swapped sample is not where it belongs");
      }
      return;
    }
    case mftypes::SampleLayout::Kind::kAnnexB: {
      Bytes expected;
      if (key) expected = layout.parameterSets;
      for (std::span<const BYTE> unit : UnitsOf(frame, layout.lengthSize)) {
        expected.insert(expected.end(), std::begin(kStartCode), std::end(kStartCode));
        expected.insert(expected.end(), unit.begin(), unit.end());
      }
      if (out != expected) Finding("the Annex B frame is not its parameter sets and whole units behind start codes");
      return;
    }
  }
}

// Frames from the input, each [2-byte length, bytes], at most 16.
std::vector<Input> FramesFrom(InputReader& in) {
  std::vector<Input> frames;
  while (frames.size() < 16) {
    const uint64_t length = in.Uint(2);
    const Input frame = in.Bytes(length);
    if (frame.empty() && length) break;
    frames.push_back(frame);
  }
  return frames;
}

// ---- Configuration records -------------------------------------------------------------------

void SetUInt(CMkvUInt& field, uint64_t value) { field.SetDefault(value); }

// Every attribute of the type read out, as a pipeline that copies the type reads it.
void ReadEveryAttribute(IMFMediaType* type) {
  UINT32 count = 0;
  if (FAILED(type->GetCount(&count))) Finding("a built type cannot count its attributes");
  volatile unsigned sink = 0;
  for (UINT32 i = 0; i < count; ++i) {
    GUID key;
    PROPVARIANT value;
    PropVariantInit(&value);
    if (FAILED(type->GetItemByIndex(i, &key, &value))) Finding("an attribute of a built type cannot be read");
    if (value.vt == (VT_VECTOR | VT_UI1) && value.caub.cElems) sink = sink + value.caub.pElems[value.caub.cElems - 1];
    PropVariantClear(&value);
  }
  (void)sink;
}

Bytes BlobOf(IMFMediaType* type, REFGUID key) {
  UINT32 size = 0;
  if (FAILED(type->GetBlobSize(key, &size))) return {};
  Bytes blob(size);
  if (size && FAILED(type->GetBlob(key, blob.data(), size, &size))) Finding("a blob of a built type cannot be read");
  return blob;
}

bool Contains(std::span<const BYTE> haystack, std::span<const BYTE> needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// The parameter sets of an H.264 or HEVC type: whole units of the record, each behind a start code.
void CheckParameterSets(std::span<const BYTE> record, const mftypes::StreamType& built) {
  const mftypes::SampleLayout& layout = built.layout;
  if (layout.kind != mftypes::SampleLayout::Kind::kAnnexB || layout.lengthSize < 1 || layout.lengthSize > 4)
    Finding("an H.264 or HEVC type without a sound Annex B layout");
  if (BlobOf(built.type.Get(), MF_MT_MPEG_SEQUENCE_HEADER) != layout.parameterSets)
    Finding("the sequence header is not the parameter sets put before key frames");
  std::span<const BYTE> sets = layout.parameterSets;
  while (!sets.empty()) {
    if (sets.size() < 4 || !Equal(sets.first(4), kStartCode)) Finding("a parameter set without its start code");
    sets = sets.subspan(4);
    // A unit runs to the next start code (a unit of the record may hold one too: then the next
    // piece is still in the record).
    size_t end = 0;
    while (end < sets.size() && !(sets.size() - end >= 4 && Equal(sets.subspan(end, 4), kStartCode))) ++end;
    if (!Contains(record, sets.first(end))) Finding("a parameter set that is not in the record");
    sets = sets.subspan(end);
  }
}

struct RecordCodec {
  std::string_view id;
  uint64_t trackType;
};
constexpr RecordCodec kRecordCodecs[] = {
    {"V_AV1", kTrackVideo}, {"V_MPEGH/ISO/HEVC", kTrackVideo}, {"V_MPEG4/ISO/AVC", kTrackVideo},
    {"A_AAC", kTrackAudio}, {"A_ALAC", kTrackAudio},           {"A_AAC/MPEG4/LC/SBR", kTrackAudio},
};

}  // namespace

void UndoContentEncodings(Input data) {
  InputReader in(data);
  const uint8_t mode = in.Byte();
  std::vector<CMkvContentEncoding> encodings(mode & 3);
  for (CMkvContentEncoding& encoding : encodings) encoding = EncodingFrom(in);
  if (mode & 8) return EncodedTrackInAFile(in, encodings);

  // The cap is the reader's own or a small one, which the fuzzer reaches from tiny inputs.
  const size_t cap = mode & 4 ? kMkvMaxInflatedSize : static_cast<size_t>(in.Uint(2)) * 16;
  CMkvTrackEntry track;
  for (const CMkvContentEncoding& encoding : encodings) track.ContentEncodings.push_back(encoding);
  const Input rest = in.Rest();
  CMkvByteArray buffer;
  buffer.Assign(rest);
  const uint64_t scope = mode & 16 ? kMkvScopeCodecPrivate : kMkvScopeFrames;
  const bool undone = track.ApplyContentEncodings(buffer, scope, cap);
  // Each encoding that changes the size keeps to the cap, and the others change nothing.
  if (undone && buffer.size() > cap &&
      std::any_of(encodings.begin(), encodings.end(), [&](const CMkvContentEncoding& e) {
        return (e.ContentEncodingScope.value & scope) && e.ContentEncodingType.value == 0 &&
               (e.ContentCompAlgo.value == kMkvCompZlib || !e.ContentCompSettings.empty());
      }))
    Finding("content encodings undone to more than the cap");

  // One compression alone: the result is what zlib itself makes of the data, or the stripped
  // header put back.
  if (encodings.size() != 1) return;
  const CMkvContentEncoding& only = encodings[0];
  if (!(only.ContentEncodingScope.value & scope) || only.ContentEncodingType.value != 0) {
    if (!undone || !Equal(buffer.span(), rest)) Finding("an encoding of another scope or type changed the data");
    return;
  }
  if (only.ContentCompAlgo.value == kMkvCompZlib) {
    const std::optional<Bytes> reference = InflatedByZlib(rest, cap);
    if (undone != reference.has_value()) Finding(undone ? "damaged zlib data was taken" : "sound zlib data was refused");
    if (undone && !Equal(buffer.span(), *reference)) Finding("zlib data inflated to other bytes");
  } else if (only.ContentCompAlgo.value == kMkvCompHeaderStripping) {
    const std::span<const BYTE> header = only.ContentCompSettings.span();
    if (undone != (header.size() + rest.size() <= cap || header.empty()))
      Finding("header stripping undone against the cap");
    if (undone && (buffer.size() != header.size() + rest.size() || !Equal(buffer.span().first(header.size()), header) ||
                   !Equal(buffer.span().subspan(header.size()), rest)))
      Finding("the stripped header is not put back in front");
  } else if (undone) {
    Finding("bzlib or LZO data taken as undone");
  }
}

void LayOutFrames(Input data) {
  InputReader in(data);
  const uint8_t mode = in.Byte();
  mftypes::StreamType built;
  Bytes record;
  switch (mode & 3) {
    case 0: {  // any Annex B layout, also length sizes no record gives
      built.layout.kind = mftypes::SampleLayout::Kind::kAnnexB;
      built.layout.lengthSize = in.Byte() % 9;
      const Input sets = in.Bytes(in.Byte());
      built.layout.parameterSets.assign(sets.begin(), sets.end());
      break;
    }
    case 1:
    case 2: {  // the layout an H.264 or HEVC configuration record gives
      const Input bytes = in.Bytes(in.Uint(2) & 0x3FF);
      record.assign(bytes.begin(), bytes.end());
      CMkvTrackEntry track;
      const std::string_view id = mode & 1 ? "V_MPEG4/ISO/AVC" : "V_MPEGH/ISO/HEVC";
      track.CodecID.Assign({reinterpret_cast<const BYTE*>(id.data()), id.size()});
      SetUInt(track.TrackType, kTrackVideo);
      SetUInt(track.Video.PixelWidth, 64);
      SetUInt(track.Video.PixelHeight, 48);
      track.CodecPrivate.Assign(record);
      if (mftypes::BuildStreamType(track, built) != S_OK) return;
      CheckParameterSets(record, built);
      break;
    }
    case 3:  // big-endian PCM
      built.layout.kind = mftypes::SampleLayout::Kind::kSwapBytes;
      built.layout.sampleBytes = in.Byte() % 10;
      break;
  }
  const std::vector<Input> frames = FramesFrom(in);
  for (size_t i = 0; i < frames.size(); ++i) CheckLaidOut(built.layout, frames[i], (mode >> (2 + i % 6)) & 1);
}

void BuildConfigurationRecords(Input data) {
  InputReader in(data);
  const RecordCodec& codec = kRecordCodecs[in.Byte() % std::size(kRecordCodecs)];
  const uint8_t fields = in.Byte();
  CMkvTrackEntry track;
  track.CodecID.Assign({reinterpret_cast<const BYTE*>(codec.id.data()), codec.id.size()});
  SetUInt(track.TrackType, codec.trackType);
  SetUInt(track.Video.PixelWidth, in.Uint(2));
  SetUInt(track.Video.PixelHeight, in.Uint(2));
  if (fields & 1) track.Audio.SamplingFrequency.SetDefault(static_cast<double>(in.Uint(3)));
  if (fields & 2) track.Audio.OutputSamplingFrequency.SetDefault(static_cast<double>(in.Uint(3)));
  if (fields & 4) SetUInt(track.Audio.Channels, in.Byte());
  if (fields & 8) SetUInt(track.Audio.BitDepth, in.Byte());
  const Input record = in.Rest();
  track.CodecPrivate.Assign(record);

  mftypes::StreamType built;
  const HRESULT hr = mftypes::BuildStreamType(track, built);
  if (hr != S_OK) {
    if (hr != S_FALSE && hr != E_OUTOFMEMORY) Finding("a record made the type fail with an odd code");
    return;
  }
  if (!built.type) Finding("S_OK without a type");
  ReadEveryAttribute(built.type.Get());
  const Bytes header = BlobOf(built.type.Get(), MF_MT_MPEG_SEQUENCE_HEADER);
  const Bytes userData = BlobOf(built.type.Get(), MF_MT_USER_DATA);
  if (codec.id == "V_AV1") {
    // The configuration OBUs: the record's bytes behind its four fixed ones.
    if (!header.empty() && (record.size() < 4 + header.size() || !Equal(record.subspan(4, header.size()), header)))
      Finding("the AV1 sequence header is not the record's OBUs");
  } else if (codec.id == "V_MPEGH/ISO/HEVC" || codec.id == "V_MPEG4/ISO/AVC") {
    CheckParameterSets(record, built);
  } else if (codec.id == "A_ALAC") {
    if (!Equal(userData, record)) Finding("the ALAC magic cookie is not the codec private data");
  } else if (userData.size() < 12 + 2) {
    Finding("an AAC type without its wave format fields and configuration");
  }
  // A frame of the stream laid out as the type says.
  const Input frame = record.size() > 8 ? record.subspan(record.size() / 2) : record;
  CheckLaidOut(built.layout, frame, true);
}

void MakeLanguageTags(Input data) {
  InputReader in(data);
  const uint8_t split = in.Byte();
  const Input bcp47 = in.Bytes(split & 63);
  const Input rest = in.Rest();
  const Input language = rest.first(std::min<size_t>(rest.size(), 64));
  const std::string_view bcp(reinterpret_cast<const char*>(bcp47.data()), bcp47.size());
  const std::string_view old(reinterpret_cast<const char*>(language.data()), language.size());

  const std::string tag = mfsource::LanguageTag(bcp, old);
  const bool wellFormed = !tag.empty() && tag.size() <= mfsource::kMaxLanguageTagChars && tag.front() != '-' && tag.back() != '-' &&
                          std::all_of(tag.begin(), tag.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
  if (!tag.empty() && !wellFormed) Finding("a language tag that is not well formed");
  if (!bcp.empty() && !tag.empty() && tag != bcp) Finding("a LanguageBCP47 value not handed on as it is");
  const std::string code = mfsource::ShortLanguageCode(old);
  std::string lower(old);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (code != lower && !(code.size() == 2 && std::islower(static_cast<unsigned char>(code[0])) &&
                         std::islower(static_cast<unsigned char>(code[1])) && lower.size() == 3))
    Finding("a short language code for no three-letter code");

  // The tag as the stream descriptor carries it.
  CMkvTrackEntry track;
  track.LanguageBCP47.assign(bcp);
  track.Language.assign(old);
  platform::ComPtr<IMFMediaType> type;
  platform::ComPtr<IMFStreamDescriptor> descriptor;
  IMFMediaType* types[1] = {nullptr};
  if (FAILED(MFCreateMediaType(&type))) return;
  types[0] = type.Get();
  if (FAILED(MFCreateStreamDescriptor(1, 1, types, &descriptor))) return;
  if (FAILED(mfsource::SetStreamAttributes(descriptor.Get(), track, 0))) Finding("the stream attributes were refused");
  WCHAR given[64] = {};
  UINT32 length = 0;
  const HRESULT got = descriptor->GetString(MF_SD_LANGUAGE, given, 64, &length);
  if (SUCCEEDED(got) != !tag.empty()) Finding("MF_SD_LANGUAGE set for no tag, or missing for one");
  if (SUCCEEDED(got) && std::basic_string<WCHAR>(given, length) != std::basic_string<WCHAR>(tag.begin(), tag.end()))
    Finding("MF_SD_LANGUAGE is not the track's tag");
}

}  // namespace fuzz_entries
