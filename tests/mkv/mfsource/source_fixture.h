// Media source tests: files built for them, a source opened over one (directly or through the byte
// stream handler), and helpers that read the events of a source or stream without blocking forever.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mkv/demux/demux_fixture.h"
#include "mkv/mfsource/mkvsource.h"
#include "mkv/mfsource/mkvstream.h"
#include "support/ebml_builder.h"
#include "support/mf_helpers.h"
#include "support/mkv_ids.h"
#include "support/temp_dir.h"

namespace source_test {

using ebml_test::Bytes;
using mf_test::ComPtr;
using mf_test::WideString;

// ---- Files ---------------------------------------------------------------------------------------

struct TrackSpec {
  uint64_t number;
  enum Kind { Video, Audio, Subtitle, Mp3 } kind;
  std::vector<Bytes> extra{};  // further children of the entry: flags, language, name
};

// A track entry of the given kind: VP8 320x240, AC-3 48 kHz stereo, UTF-8 text, MP3 44.1 kHz stereo.
inline Bytes TrackFor(const TrackSpec& track) {
  using namespace ebml_test;
  auto entry = [&](uint64_t type, std::string_view codec, std::vector<Bytes> children) {
    children.insert(children.begin(), {Uint(ids::TrackNumber, track.number), Uint(ids::TrackUID, 0x1000 + track.number),
                                       Uint(ids::TrackType, type), String(ids::CodecID, codec)});
    children.insert(children.end(), track.extra.begin(), track.extra.end());
    return Master(ids::TrackEntry, children);
  };
  auto audio = [](double rate) {
    return Master(ids::Audio, {Float(ids::SamplingFrequency, rate), Uint(ids::Channels, 2)});
  };
  switch (track.kind) {
    case TrackSpec::Video:
      return entry(ids::kTrackVideo, "V_VP8",
                   {Uint(ids::DefaultDuration, 40000000),
                    Master(ids::Video, {Uint(ids::PixelWidth, 320), Uint(ids::PixelHeight, 240)})});
    case TrackSpec::Audio:
      return entry(ids::kTrackAudio, "A_AC3", {audio(48000.0)});
    case TrackSpec::Subtitle:
      return entry(ids::kTrackSubtitle, "S_TEXT/UTF8", {});
    case TrackSpec::Mp3:
      return entry(ids::kTrackAudio, "A_MPEG/L3", {audio(44100.0)});
  }
  return {};
}

// The frame a block of `track` at `ms` carries: its track and time in the first bytes, so tests
// can tell where a sample came from.
inline Bytes FrameBytes(uint64_t track, int ms, size_t size = 16) {
  Bytes frame(size, 0xA5);
  frame[0] = static_cast<uint8_t>(track >> 8);
  frame[1] = static_cast<uint8_t>(track);
  frame[2] = static_cast<uint8_t>(ms >> 8);
  frame[3] = static_cast<uint8_t>(ms);
  return frame;
}

// `clusters` clusters of one second; per cluster and track, a key frame at its start and further
// frames every 200 ms (video frames after the first are not key frames). Cues point at every
// cluster for the first video track (else the first track).
inline Bytes BuildFile(const std::vector<TrackSpec>& tracks, int clusters = 3) {
  using namespace ebml_test;
  std::vector<Bytes> entries;
  for (const TrackSpec& t : tracks) entries.push_back(TrackFor(t));
  Bytes tracksElement = Master(ids::Tracks, entries);

  std::vector<Bytes> clusterBytes;
  std::vector<demux_test::CueAt> cues;
  uint64_t indexTrack = tracks.front().number;
  for (const TrackSpec& t : tracks)
    if (t.kind == TrackSpec::Video) {
      indexTrack = t.number;
      break;
    }
  for (int c = 0; c < clusters; ++c) {
    std::vector<Bytes> blocks;
    for (int ms = 0; ms < 1000; ms += 200)
      for (const TrackSpec& t : tracks) {
        const bool key = t.kind != TrackSpec::Video || ms == 0;
        blocks.push_back(
            demux_test::Simple(t.number, static_cast<int16_t>(ms), key, FrameBytes(t.number, c * 1000 + ms)));
      }
    clusterBytes.push_back(Cluster(static_cast<uint64_t>(c) * 1000, blocks));
    cues.push_back({static_cast<uint64_t>(c) * 1000, indexTrack, static_cast<size_t>(c)});
  }
  return demux_test::BuildFile({Info(1000000, clusters * 1000.0), tracksElement}, clusterBytes, cues);
}

inline Bytes VideoAudioFile(int clusters = 3) {
  return BuildFile({{1, TrackSpec::Video}, {2, TrackSpec::Audio}}, clusters);
}

// ---- Opening -------------------------------------------------------------------------------------

inline WideString WidePath(const std::string& path) { return mf_test::Wide(path); }

inline ComPtr<IMFByteStream> OpenByteStream(const std::string& path) {
  ComPtr<IMFByteStream> stream;
  EXPECT_EQ(MFCreateFile(MF_ACCESSMODE_READ, MF_OPENMODE_FAIL_IF_NOT_EXIST, MF_FILEFLAGS_NONE, WidePath(path).c_str(),
                         &stream),
            S_OK);
  return stream;
}

// A source opened over a file directly through MKVSource::Open.
struct OpenedSource {
  ComPtr<MKVSource> source;
  HRESULT openResult = E_FAIL;

  explicit OpenedSource(const std::string& path, const WideString* url = nullptr,
                        MKVSource::MediaTypeFactory factory = nullptr) {
    ComPtr<IMFByteStream> stream = OpenByteStream(path);
    MKVSource* created = nullptr;
    EXPECT_EQ(MKVSource::CreateInstance(&created), S_OK);
    source.Attach(created);
    if (factory) source->SetMediaTypeFactory(factory);
    const WideString fileUrl = WidePath(path);
    openResult = source->Open(stream.Get(), url ? url->c_str() : fileUrl.c_str());
  }
  ~OpenedSource() {
    if (source) source->Shutdown();
  }
  MKVSource* operator->() const { return source.Get(); }
};

// ---- Events --------------------------------------------------------------------------------------

struct Event {
  MediaEventType type = MEUnknown;
  HRESULT status = S_OK;
  PROPVARIANT value{};  // owned: cleared with the event
  ComPtr<IMFMediaEvent> event;

  Event() { PropVariantInit(&value); }
  Event(const Event& other) : type(other.type), status(other.status), event(other.event) {
    PropVariantInit(&value);
    PropVariantCopy(&value, &other.value);
  }
  Event& operator=(const Event& other) {
    if (this != &other) {
      type = other.type;
      status = other.status;
      event = other.event;
      PropVariantClear(&value);
      PropVariantCopy(&value, &other.value);
    }
    return *this;
  }
  ~Event() { PropVariantClear(&value); }

  LONGLONG I8() const { return value.vt == VT_I8 ? value.hVal.QuadPart : -1; }
  template <class T>
  ComPtr<T> Object(REFIID iid) const {
    ComPtr<T> object;
    if (value.vt == VT_UNKNOWN && value.punkVal) value.punkVal->QueryInterface(iid, reinterpret_cast<void**>(&object));
    return object;
  }
};

// The next event of a generator, waiting up to `timeout` (type MEUnknown when none came).
inline Event NextEvent(IMFMediaEventGenerator* generator,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  Event e;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    ComPtr<IMFMediaEvent> event;
    HRESULT hr = generator->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event);
    if (SUCCEEDED(hr)) {
      e.event = event;
      event->GetType(&e.type);
      event->GetStatus(&e.status);
      event->GetValue(&e.value);
      return e;
    }
    if (hr != MF_E_NO_EVENTS_AVAILABLE || std::chrono::steady_clock::now() > deadline) return e;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The event types a generator has queued once its work has settled: waits until `count` events
// came or none came for a while.
inline std::vector<MediaEventType> EventTypes(IMFMediaEventGenerator* generator, size_t count,
                                              std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
  std::vector<MediaEventType> types;
  while (types.size() < count) {
    Event e = NextEvent(generator, quiet);
    if (e.type == MEUnknown) break;
    types.push_back(e.type);
  }
  return types;
}

// Waits for an event of the given type, skipping others; MEUnknown when it does not come.
inline Event WaitFor(IMFMediaEventGenerator* generator, MediaEventType type,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    Event e = NextEvent(generator, std::chrono::milliseconds(50));
    if (e.type == type) return e;
  }
  return Event{};
}

inline PROPVARIANT I8(LONGLONG value) {
  PROPVARIANT v;
  PropVariantInit(&v);
  v.vt = VT_I8;
  v.hVal.QuadPart = value;
  return v;
}

inline PROPVARIANT Empty() {
  PROPVARIANT v;
  PropVariantInit(&v);
  return v;
}

// A presentation descriptor of the source with every stream selected.
inline ComPtr<IMFPresentationDescriptor> SelectAll(IMFMediaSource* source) {
  ComPtr<IMFPresentationDescriptor> pd;
  EXPECT_EQ(source->CreatePresentationDescriptor(&pd), S_OK);
  DWORD count = 0;
  if (pd) pd->GetStreamDescriptorCount(&count);
  for (DWORD i = 0; i < count; ++i) pd->SelectStream(i);
  return pd;
}

inline DWORD StreamId(IMFMediaStream* stream) {
  ComPtr<IMFStreamDescriptor> sd;
  DWORD id = 0;
  if (SUCCEEDED(stream->GetStreamDescriptor(&sd))) sd->GetStreamIdentifier(&id);
  return id;
}

// The object count of the module: every source and handler counts while it lives.
inline LONG ObjectCount() { return MediaFoundationSamples::BaseObject::ModuleCount(); }

// A test after which no source or handler may be left: work items in flight let go of their
// sources shortly, so the count is given a while to come back to what it was.
class NoObjectsLeftTest : public mf_test::MfTest {
 protected:
  void TearDown() override {
    for (int i = 0; i < 2000 && ObjectCount() != m_objectsBefore; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ObjectCount(), m_objectsBefore) << "sources or handlers left alive";
    mf_test::MfTest::TearDown();
  }
  LONG m_objectsBefore = ObjectCount();
};

}  // namespace source_test
