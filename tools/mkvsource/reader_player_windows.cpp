/*
 * Plays and seeks a media source through the platform's synchronous Source Reader, optionally
 * asking it to decode. The player keeps both the source, for describing it and shutting it down,
 * and the reader made over it, through which all samples come. Play selects the streams, sets
 * their output types and the start position, and then reads until the selected streams have ended;
 * Seek sets a position and reads each stream's first sample. Both depend on the track numbers that
 * Describe stores, and fetch them through Prepare if they are not there yet.
 */
#include "reader_player.h"

// The Source Reader's header needs the platform's Media Foundation declarations first.
#include <mfreadwrite.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "hresult_text.h"
#include "picture_crc.h"
#include "type_names.h"

namespace mkvtool {
namespace {

using platform::ComPtr;
using Clock = std::chrono::steady_clock;

class ReaderPlayer final : public Player {
 public:
  ReaderPlayer(ComPtr<IMFMediaSource> source, ComPtr<IMFSourceReader> reader, std::string createdBy)
      : m_source(std::move(source)), m_reader(std::move(reader)), m_createdBy(std::move(createdBy)) {}
  // Covers a player that is dropped without an explicit Close; after one, the second call does
  // nothing.
  ~ReaderPlayer() override { Close(); }

  std::string CreatedBy() const override { return m_createdBy; }

  // Besides filling the description it refreshes m_tracks, which Play and Seek use to count the
  // streams and label the samples. A failed description leaves the earlier tracks in place.
  HRESULT Describe(MediaDescription& description) override {
    HRESULT hr = DescribeSource(m_source.Get(), description);
    description.createdBy = m_createdBy;
    if (SUCCEEDED(hr)) {
      m_tracks.clear();
      for (const StreamDescription& s : description.streams) m_tracks.push_back(s.track);
    }
    return hr;
  }

  HRESULT Play(const PlayRequest& request, SampleSink& sink) override {
    HRESULT hr = Prepare();
    if (FAILED(hr)) return hr;
    std::set<DWORD> open;  // selected streams that have not ended
    for (DWORD i = 0; i < m_tracks.size(); ++i) {
      const bool wanted = request.streams.empty() ||
                          std::find(request.streams.begin(), request.streams.end(), i) != request.streams.end();
      // Set for unwanted streams too, because the reader keeps its selection between calls and a
      // stream from an earlier Play or Seek could otherwise still deliver samples.
      if (FAILED(hr = m_reader->SetStreamSelection(i, wanted ? TRUE : FALSE))) return hr;
      if (wanted) open.insert(i);
    }
    // Formats from an earlier Play may no longer hold, and a leftover NV12 entry would send
    // undecoded samples to ReadNv12Sample.
    m_decoded.clear();
    if (request.decode) {
      for (DWORD i : open)
        if (FAILED(hr = AskForDecoding(i))) return hr;
    }
    // The position is set after the selection and output types and before the first read.
    if (request.start && FAILED(hr = SetPosition(*request.start))) return hr;
    while (!open.empty()) {
      DWORD index = 0, flags = 0;
      LONGLONG timestamp = 0;
      ComPtr<IMFSample> sample;
      hr = m_reader->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, &index, &flags, &timestamp, &sample);
      if (FAILED(hr)) return hr;
      if (flags & MF_SOURCE_READERF_ERROR) return E_FAIL;
      // A read can succeed without a sample, for instance at a gap or the end of a stream, so the
      // flags are looked at separately.
      if (sample) {
        SampleRecord record;
        record.stream = index;
        record.track = index < m_tracks.size() ? m_tracks[index] : 0;
        // The output type is read at a stream's first sample and again whenever the reader reports
        // a change, always before the sample it applies to is measured.
        if (request.decode && ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) || !m_decoded.count(index)) &&
            FAILED(hr = ReadDecodedType(index)))
          return hr;
        const auto decoded = m_decoded.find(index);
        if (decoded != m_decoded.end() && decoded->second.nv12) {
          if (FAILED(hr = ReadNv12Sample(sample.Get(), decoded->second, record, request.checksums))) return hr;
        } else if (FAILED(hr = ReadSample(sample.Get(), record, request.checksums))) {
          return hr;
        }
        sink.OnSample(record);
      }
      // Once every stream has ended the reader keeps answering end of stream, with any index.
      if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) && open.erase(index) == 0) break;
    }
    return S_OK;
  }

  HRESULT Seek(LONGLONG target, SeekOutcome& outcome) override {
    // Clears the results of an earlier seek. `reached` stays unset here, since the reader is not
    // asked for the position it arrived at.
    outcome = SeekOutcome{};
    outcome.target = target;
    HRESULT hr = Prepare();
    if (FAILED(hr)) return hr;
    if (FAILED(hr = m_reader->SetStreamSelection(MF_SOURCE_READER_ALL_STREAMS, TRUE))) return hr;
    // The clock starts after the selection, so the time covers the position change and the reads,
    // not the setup.
    const auto begin = Clock::now();
    if (FAILED(hr = SetPosition(target))) return hr;
    for (DWORD i = 0; i < m_tracks.size(); ++i) {
      SeekOutcome::FirstSample first{i, m_tracks[i], std::nullopt};
      for (;;) {
        DWORD index = 0, flags = 0;
        LONGLONG timestamp = 0;
        ComPtr<IMFSample> sample;
        // Asks for one particular stream, so the streams are finished in index order whatever
        // order their samples arrive in.
        if (FAILED(hr = m_reader->ReadSample(i, 0, &index, &flags, &timestamp, &sample))) return hr;
        if (flags & MF_SOURCE_READERF_ERROR) return E_FAIL;
        if (sample) {
          SampleRecord record;
          record.stream = i;
          record.track = m_tracks[i];
          if (FAILED(hr = ReadSample(sample.Get(), record))) return hr;
          first.sample = record;
          break;
        }
        // Without a sample or an end the read is repeated; at the end `first.sample` stays empty,
        // which marks a stream with nothing after the target.
        if (flags & MF_SOURCE_READERF_ENDOFSTREAM) break;
      }
      outcome.streams.push_back(first);
    }
    outcome.tookMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    return S_OK;
  }

  HRESULT Close() override {
    // An empty m_source marks a closed player, so closing again succeeds without a second
    // Shutdown.
    if (!m_source) return S_OK;
    m_reader.Reset();
    const HRESULT hr = m_source->Shutdown();
    m_source.Reset();
    return hr;
  }

 private:
  // What a stream decodes to, from the reader's current output type.
  struct DecodedFormat {
    // While false, also for audio and other video formats, the samples are recorded through the
    // general ReadSample.
    bool nv12 = false;
    UINT32 frameWidth = 0, frameHeight = 0;  // MF_MT_FRAME_SIZE: the buffer's picture
    UINT32 width = 0, height = 0;            // the visible picture (the minimum display aperture)
    LONG defaultStride = 0;                  // MF_MT_DEFAULT_STRIDE, 0 when absent
  };

  // Asks the reader for NV12 (video) or PCM (audio) on a stream; other streams stay as they are.
  HRESULT AskForDecoding(DWORD index) {
    ComPtr<IMFMediaType> native;
    HRESULT hr = m_reader->GetNativeMediaType(index, 0, &native);
    if (FAILED(hr)) return hr;
    GUID major = GUID_NULL, subtype = GUID_NULL;
    native->GetGUID(MF_MT_MAJOR_TYPE, &major);
    native->GetGUID(MF_MT_SUBTYPE, &subtype);
    const bool video = IsEqualGUID(major, MFMediaType_Video), audio = IsEqualGUID(major, MFMediaType_Audio);
    // Subtitles and other kinds of stream are not converted and do not make the request fail.
    if (!video && !audio) return S_OK;
    ComPtr<IMFMediaType> wanted;
    if (FAILED(hr = MFCreateMediaType(&wanted))) return hr;
    // Only the major type and subtype are given; size, rate and the other details are left for the
    // reader to complete from the stream.
    wanted->SetGUID(MF_MT_MAJOR_TYPE, major);
    wanted->SetGUID(MF_MT_SUBTYPE, video ? MFVideoFormat_NV12 : MFAudioFormat_PCM);
    hr = m_reader->SetCurrentMediaType(index, nullptr, wanted.Get());
    // The reason is printed here, where the stream and its format are known. The error is returned
    // as well, so Play ends before reading any sample.
    if (FAILED(hr)) {
      std::fprintf(stderr, "mkvsource: stream %u (track %u, %s %s): the Source Reader cannot decode it to %s: %s\n",
                   static_cast<unsigned>(index), static_cast<unsigned>(index < m_tracks.size() ? m_tracks[index] : 0),
                   MajorTypeName(major).c_str(), SubtypeName(subtype).c_str(), video ? "NV12" : "PCM",
                   DescribeHResult(hr).c_str());
    }
    return hr;
  }

  // Reads the stream's current output type, remembers what the checksums need and reports it.
  HRESULT ReadDecodedType(DWORD index) {
    ComPtr<IMFMediaType> type;
    HRESULT hr = m_reader->GetCurrentMediaType(index, &type);
    if (FAILED(hr)) return hr;
    GUID major = GUID_NULL, subtype = GUID_NULL;
    type->GetGUID(MF_MT_MAJOR_TYPE, &major);
    type->GetGUID(MF_MT_SUBTYPE, &subtype);
    DecodedFormat format;
    if (IsEqualGUID(major, MFMediaType_Video)) {
      MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &format.frameWidth, &format.frameHeight);
      // The whole frame counts as visible unless a usable aperture narrows it.
      format.width = format.frameWidth;
      format.height = format.frameHeight;
      MFVideoArea area{};
      UINT32 areaSize = 0;
      // The aperture is taken only if it is complete, starts at the top left corner, and lies
      // within the frame. A 1920x1088 frame with a 1920x1080 aperture thus gives 1080 visible
      // rows; any other aperture leaves the frame size in force.
      if (SUCCEEDED(type->GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<UINT8*>(&area), sizeof area,
                                  &areaSize)) &&
          areaSize == sizeof area && area.OffsetX.value == 0 && area.OffsetY.value == 0 && area.Area.cx > 0 &&
          area.Area.cy > 0 && static_cast<UINT32>(area.Area.cx) <= format.frameWidth &&
          static_cast<UINT32>(area.Area.cy) <= format.frameHeight) {
        format.width = static_cast<UINT32>(area.Area.cx);
        format.height = static_cast<UINT32>(area.Area.cy);
      }
      UINT32 stride = 0;
      // The attribute is stored as unsigned but holds a signed stride: 0xFFFFF880 stands for
      // -1920.
      if (SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride))) format.defaultStride = static_cast<LONG>(stride);
      format.nv12 = IsEqualGUID(subtype, MFVideoFormat_NV12);
      std::fprintf(stderr, "decoded: stream=%u subtype=%s width=%u height=%u stride=%ld frame=%ux%u\n",
                   static_cast<unsigned>(index), SubtypeName(subtype).c_str(), format.width, format.height,
                   static_cast<long>(format.defaultStride), format.frameWidth, format.frameHeight);
    } else if (IsEqualGUID(major, MFMediaType_Audio)) {
      UINT32 channels = 0, rate = 0, bits = 0, block = 0;
      type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels);
      type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate);
      type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits);
      type->GetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, &block);
      std::fprintf(stderr, "decoded: stream=%u subtype=%s channels=%u rate=%u bits=%u block=%u\n",
                   static_cast<unsigned>(index), SubtypeName(subtype).c_str(), channels, rate, bits, block);
    } else {
      std::fprintf(stderr, "decoded: stream=%u subtype=%s (as the source delivers it)\n", static_cast<unsigned>(index),
                   SubtypeName(subtype).c_str());
    }
    // Stored for every kind of stream, not just NV12, because Play takes a missing entry to mean
    // that the type has yet to be read.
    m_decoded[index] = format;
    return S_OK;
  }

  // A decoded NV12 picture: time and flags as any sample, size and CRC-32 of the visible picture.
  static HRESULT ReadNv12Sample(IMFSample* sample, const DecodedFormat& format, SampleRecord& record, bool checksum) {
    // No checksum is asked for here, as it would cover the buffer's padding; the one for the
    // visible picture is worked out below.
    HRESULT hr = ReadSample(sample, record, false);
    if (FAILED(hr)) return hr;
    // The same bytes that Nv12VisibleCrc reads: 5x3 gives 15 of luma and 6 * 2 of chroma, 27 in
    // all.
    record.size = format.width * format.height + (format.width + 1) / 2 * 2 * ((format.height + 1) / 2);
    if (!checksum) return S_OK;
    ComPtr<IMFMediaBuffer> buffer;
    if (FAILED(hr = sample->ConvertToContiguousBuffer(&buffer))) return hr;
    Nv12Layout layout;
    // The chroma plane follows all rows of the frame, not just the visible ones, so the frame
    // height is needed: with 1088 rows stored and 1080 shown, it starts at row 1088.
    layout.planeHeight = format.frameHeight;
    bool ok = false;
    ComPtr<IMF2DBuffer> twoD;
    // A 2D buffer tells its actual pitch when locked, so it is preferred to the stride given in
    // the media type.
    if (SUCCEEDED(buffer->QueryInterface(IID_IMF2DBuffer, reinterpret_cast<void**>(&twoD)))) {
      BYTE* scan0 = nullptr;
      LONG pitch = 0;
      if (FAILED(hr = twoD->Lock2D(&scan0, &pitch))) return hr;
      layout.scan0 = scan0;
      layout.pitch = pitch;
      ok = Nv12VisibleCrc(layout, format.width, format.height, record.crc32);
      twoD->Unlock2D();
    } else {
      BYTE* data = nullptr;
      DWORD length = 0;
      if (FAILED(hr = buffer->Lock(&data, nullptr, &length))) return hr;
      layout.scan0 = data;
      layout.available = length;
      // A plain buffer has no pitch of its own. Without a positive default stride the rows are
      // taken to follow one another at the frame's width.
      layout.pitch = format.defaultStride > 0 ? format.defaultStride : static_cast<LONG>(format.frameWidth);
      ok = Nv12VisibleCrc(layout, format.width, format.height, record.crc32);
      buffer->Unlock();
    }
    // Looked at only after the buffer has been unlocked on either path, so the early return leaves
    // no lock behind.
    if (!ok) {
      std::fprintf(stderr, "mkvsource: a decoded NV12 buffer does not hold a %ux%u picture (pitch %ld)\n", format.width,
                   format.height, static_cast<long>(layout.pitch));
      return MF_E_INVALIDMEDIATYPE;
    }
    return S_OK;
  }

  // Describes the source only to fill m_tracks, and only while it is empty, so a caller may Play
  // or Seek without calling Describe first.
  HRESULT Prepare() {
    if (!m_tracks.empty()) return S_OK;
    MediaDescription description;
    return Describe(description);
  }

  // A position set before the first read holds: the source reports a start from stopped with
  // MESourceStarted and that position, which the reader keeps.
  HRESULT SetPosition(LONGLONG position) {
    // GUID_NULL as the time format means units of 100 ns, passed as a 64-bit integer. Such a value
    // owns no memory, so it needs no clearing.
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_I8;
    value.hVal.QuadPart = position;
    return m_reader->SetCurrentPosition(GUID_NULL, value);
  }

  ComPtr<IMFMediaSource> m_source;
  ComPtr<IMFSourceReader> m_reader;
  std::string m_createdBy;
  // Its size also serves as the number of streams in Play and Seek.
  std::vector<DWORD> m_tracks;  // stream identifier by stream index
  std::map<DWORD, DecodedFormat> m_decoded;  // by stream index, while decoding
};

}  // namespace

// The new player shares the source with the reader, so Describe and Close act on the very source
// being read. On failure `player` is left as it was.
HRESULT CreateReaderPlayer(ComPtr<IMFMediaSource> source, std::string createdBy, std::unique_ptr<Player>& player) {
  ComPtr<IMFSourceReader> reader;
  const HRESULT hr = MFCreateSourceReaderFromMediaSource(source.Get(), nullptr, &reader);
  if (FAILED(hr)) return hr;
  player = std::make_unique<ReaderPlayer>(source, reader, std::move(createdBy));
  return S_OK;
}

}  // namespace mkvtool
