#include "support/contract_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "common/mf/baseobject.h"
#include "mkv/mfsource/mkvsource.h"
#include "mkv/mfsource/mkvstream.h"
#include "support/corpus.h"
#include "support/ebml_builder.h"
#include "support/mkv_ids.h"

namespace test_support {
namespace {

using platform::ComPtr;
using Clock = std::chrono::steady_clock;

// How long a call's events may take; far more than any takes, so that only a hang trips it.
constexpr auto kPatience = std::chrono::seconds(5);

[[noreturn]] void Broken(const char* format, ...) {
  std::fprintf(stderr, "contract broken: ");
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  __builtin_trap();
}

// ---- Files ---------------------------------------------------------------------------------------

// Video (a key frame each second), audio and a subtitle every other second, `seconds` clusters.
std::vector<uint8_t> BuiltFile(int seconds, bool duration, bool subtitles) {
  using namespace ebml_test;
  std::vector<Bytes> children = {Info(1000000, duration ? std::optional<double>(seconds * 1000.0) : std::nullopt)};
  if (subtitles)
    children.push_back(Tracks({VideoTrack(1, "V_VP8", 320, 240, {Uint(ids::DefaultDuration, 40000000)}),
                               AudioTrack(2, "A_AC3", 48000, 2),
                               TrackEntry(3, ids::kTrackSubtitle, "S_TEXT/UTF8", {Uint(ids::FlagForced, 1)})}));
  else
    children.push_back(Tracks({AudioTrack(1, "A_MPEG/L3", 44100, 2)}));
  for (int s = 0; s < seconds; ++s) {
    std::vector<Bytes> blocks;
    for (int ms = 0; ms < 1000; ms += 200) {
      const uint8_t tag = static_cast<uint8_t>(s * 5 + ms / 200);
      if (subtitles) {
        blocks.push_back(SimpleBlock({1, static_cast<int16_t>(ms), ms == 0 ? kKeyFrame : uint8_t(0), Lacing::None,
                                      {Bytes(24, tag)}}));
        blocks.push_back(SimpleBlock({2, static_cast<int16_t>(ms), kKeyFrame, Lacing::None, {Bytes(16, tag)}}));
      } else {
        blocks.push_back(SimpleBlock({1, static_cast<int16_t>(ms), kKeyFrame, Lacing::None, {Bytes(16, tag)}}));
      }
    }
    if (subtitles && s % 2 == 0)
      blocks.push_back(BlockGroup({{3, 100, 0, Lacing::None, {Bytes{'h', 'i'}}}, 500, {}}));
    children.push_back(Cluster(static_cast<uint64_t>(s) * 1000, blocks));
  }
  return Cat({EbmlHeader(), Segment(children)});
}

// ---- Events --------------------------------------------------------------------------------------

struct Event {
  MediaEventType type = MEUnknown;
  HRESULT status = S_OK;
  PROPVARIANT value;
  ComPtr<IMFMediaEvent> event;
  Event() { PropVariantInit(&value); }
  ~Event() { PropVariantClear(&value); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  template <class T>
  ComPtr<T> Object(REFIID iid) const {
    ComPtr<T> out;
    if (value.vt == VT_UNKNOWN && value.punkVal) value.punkVal->QueryInterface(iid, reinterpret_cast<void**>(&out));
    return out;
  }
};

bool Next(IMFMediaEventGenerator* generator, Event& out, HRESULT* result = nullptr) {
  HRESULT hr = generator->GetEvent(MF_EVENT_FLAG_NO_WAIT, &out.event);
  if (result) *result = hr;
  if (FAILED(hr)) return false;
  out.event->GetType(&out.type);
  out.event->GetStatus(&out.status);
  out.event->GetValue(&out.value);
  return true;
}

// Selects stream `index` of `descriptor` when it is not selected, deselects it when it is.
void ToggleSelection(IMFPresentationDescriptor* descriptor, DWORD index) {
  BOOL selected = FALSE;
  ComPtr<IMFStreamDescriptor> sd;
  descriptor->GetStreamDescriptorByIndex(index, &selected, &sd);
  if (selected)
    descriptor->DeselectStream(index);
  else
    descriptor->SelectStream(index);
}

// ---- The model -----------------------------------------------------------------------------------

enum class Phase { kIdle, kStarted, kPaused, kStopped };

// One stream as its own event queue shows it, and the times of its samples in a play from the
// start (the file's order, which a play may only walk forwards between repositionings).
struct StreamModel {
  ComPtr<IMFMediaStream> stream;
  DWORD id = 0;
  bool video = false;
  std::vector<LONGLONG> reference;
  bool everAnnounced = false;
  bool activeNow = false;       // selected in the latest Start that succeeded
  bool newRunOnStart = false;   // reselected: its next start begins a new run
  Phase phase = Phase::kIdle;
  bool ended = false;           // MEEndOfStream since the stream's latest start
  long asked = 0;               // at least the requests taken and not answered (a sample needs one)
  long owed = 0;                // at most those: a deselection may have dropped some
  long askedInChange = 0;       // of `asked`, those made while a state change was on its way
  long startsExpected = 0;      // starts in which it was selected (completed)
  long startsSeen = 0;          // MEStreamStarted and MEStreamSeeked read
  ptrdiff_t runAt = -1;         // index into `reference` of the run's latest sample
  bool runFresh = true;         // the run began at a new position: a video run opens on a key frame
  uint64_t samples = 0;
  std::string history;  // the latest calls and events, for the report of a broken promise
  void Note(const char* what, long value) {
    if (history.size() > 600) history.erase(0, history.size() - 400);
    history += " " + std::string(what) + "(" + std::to_string(value) + ")";
  }
};

// MF_E_UNSUPPORTED_RATE_TRANSITION, which the platform layer does not name.
const HRESULT kUnsupportedRateTransition = static_cast<HRESULT>(0xC00D36D3);

constexpr float kRates[] = {1.0f, 0.0f, 0.5f, 2.0f, 0.25f, 3.0f, -1.0f, 1.5f, NAN, 8.0f, -0.5f, INFINITY};

// A Start whose completion has not been read yet, and the other completions a call leads to.
struct Pending {
  MediaEventType type;  // MESourceStarted, MESourceSeeked, MESourcePaused, MESourceStopped
  bool fromCurrent = false;
  LONGLONG position = 0;
  bool exactPosition = true;       // inside the presentation: the event carries it unchanged
  std::vector<bool> selection;     // for a start
  std::vector<bool> announced;     // MENewStream / MEUpdatedStream read for it
  std::vector<bool> activeBefore;  // which streams were active in the start before it
};

class ContractRun {
 public:
  ContractRun(const ContractFile& file, std::span<const uint8_t> calls, int threads)
      : m_file(file), m_calls(calls), m_threads(threads) {}

  void Run();

 private:
  void Open();

  // Reading.
  uint8_t Byte() {
    if (m_at >= m_calls.size()) return 0;
    return m_calls[m_at++];
  }
  bool More() const { return m_at < m_calls.size(); }

  // Events.
  void Pump();
  void OnSourceEvent(const Event& event);
  void OnStreamEvent(StreamModel& stream, const Event& event);
  void CheckSample(StreamModel& stream, const Event& event);
  void Settle();
  void PlayOn(int samples);

  // Calls.
  void Call(uint8_t op);
  void CallStart(const PROPVARIANT& position, bool exactPosition);
  void CallPause();
  void CallStop();
  void CallSetRate(BOOL thin, float rate);
  void CallRequestSample(StreamModel& stream, bool withToken);
  void CallShutdown();
  void CheckShutDown();
  void RunThreads();
  void ThreadCalls(std::span<const uint8_t> calls, ComPtr<IMFPresentationDescriptor> descriptor);

  StreamModel* Find(IMFMediaStream* stream) {
    for (StreamModel& s : m_streams)
      if (s.stream.Get() == stream) return &s;
    return nullptr;
  }
  std::vector<bool> Selection() const {
    std::vector<bool> out(m_streams.size());
    for (size_t i = 0; i < out.size(); ++i) {
      BOOL selected = FALSE;
      ComPtr<IMFStreamDescriptor> sd;
      m_descriptor->GetStreamDescriptorByIndex(static_cast<DWORD>(i), &selected, &sd);
      out[i] = selected;
    }
    return out;
  }

  const ContractFile& m_file;
  std::span<const uint8_t> m_calls;
  size_t m_at = 0;
  const int m_threads;
  bool m_threaded = false;

  ComPtr<MKVSource> m_source;
  ComPtr<IMFPresentationDescriptor> m_descriptor;
  std::vector<StreamModel> m_streams;
  LONGLONG m_duration = 0;

  // The source as the calls left it once their events were read, and as the queued calls will.
  Phase m_settled = Phase::kStopped;
  Phase m_requested = Phase::kStopped;
  bool m_shutDown = false;
  std::deque<Pending> m_pending;
  std::deque<float> m_rateChanges;
  float m_rate = 1.0f;
  bool m_endOfPresentation = false;  // since the latest start
  std::vector<bool> m_lastSelection;  // of the latest Start that succeeded

  // Threaded form: the completions the calls made so far may lead to (raised before each call),
  // and those read.
  std::mutex m_modelLock;  // keeps the pump out of the source while a thread shuts it down
  std::atomic<long> m_mayComplete[4] = {};
  long m_completed[4] = {};
  std::atomic<bool> m_threadShutDown{false};
  std::atomic<bool> m_selectionChanged{false};
};

int CompletionIndex(MediaEventType type) {
  switch (type) {
    case MESourceStarted:
      return 0;
    case MESourceSeeked:
      return 0;  // a start is either, whichever the interleaving made it
    case MESourcePaused:
      return 1;
    case MESourceStopped:
      return 2;
    case MESourceRateChanged:
      return 3;
    default:
      return -1;
  }
}

// ---- Setup ---------------------------------------------------------------------------------------

ComPtr<MKVSource> OpenSource(const ContractFile& file) {
  ComPtr<IMFByteStream> bytes;
  HRESULT hr = S_OK;
  if (!file.bytes.empty()) {
    ComPtr<IStream> memory;
    memory.Attach(SHCreateMemStream(file.bytes.data(), static_cast<UINT>(file.bytes.size())));
    hr = memory ? MFCreateMFByteStreamOnStream(memory.Get(), &bytes) : E_OUTOFMEMORY;
  } else {
    const std::u16string wide(file.path.begin(), file.path.end());
    hr = MFCreateFile(MF_ACCESSMODE_READ, MF_OPENMODE_FAIL_IF_NOT_EXIST, MF_FILEFLAGS_NONE,
                      reinterpret_cast<LPCWSTR>(wide.c_str()), &bytes);
  }
  if (FAILED(hr)) Broken("%s: no byte stream: 0x%08X", file.name.c_str(), static_cast<unsigned>(hr));
  ComPtr<MKVSource> source;
  hr = MKVSource::CreateInstance(&source);
  if (SUCCEEDED(hr)) hr = source->Open(bytes.Get(), reinterpret_cast<LPCWSTR>(u"contract.mkv"));
  if (FAILED(hr)) Broken("%s: does not open: 0x%08X", file.name.c_str(), static_cast<unsigned>(hr));
  return source;
}

std::vector<ComPtr<IMFMediaStream>> StreamsOf(MKVSource* source) {
  std::vector<ComPtr<IMFMediaStream>> out;
  for (DWORD i = 0, count = source->StreamCount(); i < count; ++i) {
    ComPtr<MKVStream> stream;
    if (FAILED(source->GetStreamByIndex(i, &stream))) Broken("stream %u missing", static_cast<unsigned>(i));
    ComPtr<IMFMediaStream> media;
    stream->QueryInterface(IID_IMFMediaStream, reinterpret_cast<void**>(&media));
    out.push_back(media);
  }
  return out;
}

// The codec headers a stream sends ahead of its frames at each new position (Vorbis): stamped
// 1 unit long from that position on, they are no frames of the file's order.
bool IsCodecHeader(IMFSample* sample) {
  LONGLONG duration = 0;
  return SUCCEEDED(sample->GetSampleDuration(&duration)) && duration == 1;
}

template <class Fn>
bool ForEachEvent(IMFMediaEventGenerator* generator, Fn fn) {
  bool any = false;
  for (;;) {
    Event e;
    if (!Next(generator, e)) return any;
    any = true;
    fn(e);
  }
}

// The order of every stream's samples, from a play of all of them from the start to the end on a
// source of its own; once per file.
const std::vector<std::vector<LONGLONG>>& Reference(const ContractFile& file) {
  static std::map<std::string, std::vector<std::vector<LONGLONG>>> references;
  auto known = references.find(file.name);
  if (known != references.end()) return known->second;

  ComPtr<MKVSource> source = OpenSource(file);
  std::vector<ComPtr<IMFMediaStream>> streams = StreamsOf(source.Get());
  std::vector<std::vector<LONGLONG>> times(streams.size());
  ComPtr<IMFPresentationDescriptor> all;
  source->CreatePresentationDescriptor(&all);
  for (DWORD i = 0; i < streams.size(); ++i) all->SelectStream(i);
  PROPVARIANT zero;
  PropVariantInit(&zero);
  zero.vt = VT_I8;
  if (FAILED(source->Start(all.Get(), nullptr, &zero))) Broken("%s: the reference play does not start", file.name.c_str());
  bool ended = false;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  auto failed = [&](const Event& e) {
    if (e.type == MEError || FAILED(e.status))
      Broken("%s: the reference play failed: 0x%08X", file.name.c_str(), static_cast<unsigned>(e.status));
  };
  while (!ended) {
    if (Clock::now() > deadline) Broken("%s: the reference play does not end", file.name.c_str());
    bool progressed = ForEachEvent(source.Get(), [&](const Event& e) {
      failed(e);
      if (e.type == MEEndOfPresentation) ended = true;
    });
    for (size_t i = 0; i < streams.size(); ++i)
      progressed |= ForEachEvent(streams[i].Get(), [&](const Event& e) {
        failed(e);
        if (e.type == MEMediaSample) {
          LONGLONG time = 0;
          ComPtr<IMFSample> sample = e.Object<IMFSample>(IID_IMFSample);
          if (sample && SUCCEEDED(sample->GetSampleTime(&time)) && !IsCodecHeader(sample.Get()))
            times[i].push_back(time);
        }
        if (e.type == MEStreamStarted || e.type == MEMediaSample) streams[i]->RequestSample(nullptr);
      });
    if (!progressed) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  source->Shutdown();
  return references.emplace(file.name, std::move(times)).first->second;
}

// ---- The run -------------------------------------------------------------------------------------

void ContractRun::Open() {
  m_source = OpenSource(m_file);
  HRESULT hr = m_source->CreatePresentationDescriptor(&m_descriptor);
  if (FAILED(hr)) Broken("no presentation descriptor: 0x%08X", static_cast<unsigned>(hr));
  UINT64 duration = 0;
  m_descriptor->GetUINT64(MF_PD_DURATION, &duration);
  m_duration = static_cast<LONGLONG>(duration);

  const std::vector<ComPtr<IMFMediaStream>> streams = StreamsOf(m_source.Get());
  const std::vector<std::vector<LONGLONG>>& reference = Reference(m_file);
  if (reference.size() != streams.size()) Broken("the stream count changed between two opens");
  m_streams.resize(streams.size());
  for (DWORD i = 0; i < streams.size(); ++i) {
    StreamModel& model = m_streams[i];
    model.stream = streams[i];
    model.reference = reference[i];
    BOOL selected = FALSE;
    ComPtr<IMFStreamDescriptor> sd;
    if (FAILED(m_descriptor->GetStreamDescriptorByIndex(i, &selected, &sd))) Broken("descriptor %u missing", i);
    sd->GetStreamIdentifier(&model.id);
    ComPtr<IMFMediaTypeHandler> handler;
    GUID major = GUID_NULL;
    if (SUCCEEDED(sd->GetMediaTypeHandler(&handler))) handler->GetMajorType(&major);
    model.video = major == MFMediaType_Video;
  }
  m_lastSelection.assign(m_streams.size(), false);
}

void ContractRun::Run() {
  Open();
  if (m_threads > 1) {
    m_threaded = true;
    RunThreads();
  } else {
    while (More()) Call(Byte());
  }
  if (!m_shutDown) {
    Settle();
    if (!m_threaded && m_settled == Phase::kStarted) PlayOn(4);
    CallShutdown();
  }
  CheckShutDown();
}

// ---- Events --------------------------------------------------------------------------------------

void ContractRun::Pump() {
  if (m_shutDown) return;
  ForEachEvent(m_source.Get(), [&](const Event& e) { OnSourceEvent(e); });
  for (StreamModel& s : m_streams) ForEachEvent(s.stream.Get(), [&](const Event& e) { OnStreamEvent(s, e); });
}

void ContractRun::OnSourceEvent(const Event& e) {
  if (e.type == MEError) Broken("MEError 0x%08X on a sound file", static_cast<unsigned>(e.status));
  if (e.type == MESourceRateChanged) {
    if (FAILED(e.status)) Broken("MESourceRateChanged failed: 0x%08X", static_cast<unsigned>(e.status));
    if (m_threaded) {
      if (++m_completed[3] > m_mayComplete[3]) Broken("MESourceRateChanged without a SetRate");
      return;
    }
    if (m_rateChanges.empty()) Broken("MESourceRateChanged without a SetRate");
    if (e.value.vt != VT_R4 || e.value.fltVal != m_rateChanges.front()) Broken("MESourceRateChanged with another rate");
    m_rateChanges.pop_front();
    return;
  }
  if (e.type == MEEndOfPresentation) {
    if (m_endOfPresentation) Broken("a second MEEndOfPresentation in one start");
    m_endOfPresentation = true;
    if (!m_threaded && m_requested != Phase::kStarted && m_requested != Phase::kPaused && m_pending.empty())
      Broken("MEEndOfPresentation while stopped");
    return;
  }
  if (e.type == MENewStream || e.type == MEUpdatedStream) {
    ComPtr<IMFMediaStream> stream = e.Object<IMFMediaStream>(IID_IMFMediaStream);
    StreamModel* s = stream ? Find(stream.Get()) : nullptr;
    if (!s) Broken("%s names no stream of the source", e.type == MENewStream ? "MENewStream" : "MEUpdatedStream");
    if (e.type == MEUpdatedStream && !s->everAnnounced) Broken("MEUpdatedStream for a stream never announced");
    if (m_threaded) {
      s->everAnnounced = true;
      return;
    }
    if (m_pending.empty() || (m_pending.front().type != MESourceStarted && m_pending.front().type != MESourceSeeked))
      Broken("a stream announced outside a start");
    Pending& start = m_pending.front();
    const size_t i = static_cast<size_t>(s - m_streams.data());
    if (!start.selection[i]) Broken("a stream announced that the start did not select");
    if (start.announced[i]) Broken("a stream announced twice in one start");
    if (e.type == MENewStream && start.activeBefore[i]) Broken("MENewStream for a stream active in the start before");
    start.announced[i] = true;
    s->everAnnounced = true;
    return;
  }
  const int kind = CompletionIndex(e.type);
  if (kind < 0) Broken("source event %u out of place", static_cast<unsigned>(e.type));
  if (m_threaded) {
    if (FAILED(e.status)) Broken("event %u failed: 0x%08X", static_cast<unsigned>(e.type), unsigned(e.status));
    if (++m_completed[kind] > m_mayComplete[kind]) Broken("event %u without its call", static_cast<unsigned>(e.type));
    if (kind == 0) m_endOfPresentation = false;
    return;
  }
  if (m_pending.empty()) Broken("event %u without its call", static_cast<unsigned>(e.type));
  Pending& p = m_pending.front();
  if (p.type != e.type) Broken("event %u where %u was due", static_cast<unsigned>(e.type), static_cast<unsigned>(p.type));
  if (FAILED(e.status)) Broken("event %u failed: 0x%08X", static_cast<unsigned>(e.type), unsigned(e.status));
  switch (e.type) {
    case MESourceStarted:
    case MESourceSeeked: {
      if (p.fromCurrent) {
        UINT64 actual = 0;
        if (e.value.vt != VT_EMPTY) Broken("a start from the current position that carries a time");
        if (FAILED(e.event->GetUINT64(MF_EVENT_SOURCE_ACTUAL_START, &actual)))
          Broken("a start from the current position without its actual start");
      } else {
        if (e.value.vt != VT_I8) Broken("a start from a new position without its time");
        // A position before the first place a play can start from is announced as the start of
        // the presentation, where it plays from.
        if (p.exactPosition && e.value.hVal.QuadPart != p.position && e.value.hVal.QuadPart != 0)
          Broken("a start at %lld announced at %lld", static_cast<long long>(p.position),
                 static_cast<long long>(e.value.hVal.QuadPart));
      }
      for (size_t i = 0; i < m_streams.size(); ++i) {
        if (p.selection[i] && !p.announced[i]) Broken("a selected stream not announced before its start");
        if (p.selection[i]) ++m_streams[i].startsExpected;
        m_streams[i].activeNow = p.selection[i];
      }
      m_endOfPresentation = false;
      m_settled = Phase::kStarted;
      break;
    }
    case MESourcePaused:
      m_settled = Phase::kPaused;
      break;
    case MESourceStopped:
      m_settled = Phase::kStopped;
      break;
    default:
      break;
  }
  m_pending.pop_front();
}

void ContractRun::OnStreamEvent(StreamModel& s, const Event& e) {
  s.Note("event", static_cast<long>(e.type));
  if (e.type == MEError) Broken("stream MEError 0x%08X on a sound file", static_cast<unsigned>(e.status));
  if (FAILED(e.status)) Broken("stream event %u failed: 0x%08X", unsigned(e.type), static_cast<unsigned>(e.status));
  switch (e.type) {
    case MEStreamStarted:
    case MEStreamSeeked: {
      if (e.value.vt != VT_I8) Broken("a stream start without its time");
      // A start from a new position (a seek, or any start after a stop) begins a new run; a start
      // from the current one goes on where the stream stood.
      const bool newRun = e.type == MEStreamSeeked || s.phase == Phase::kIdle || s.phase == Phase::kStopped ||
                          s.newRunOnStart;
      s.newRunOnStart = false;
      if (newRun) {
        s.runAt = -1;
        s.runFresh = true;
      }
      s.phase = Phase::kStarted;
      s.ended = false;
      ++s.startsSeen;
      break;
    }
    case MEStreamPaused:
      if (s.phase != Phase::kStarted) Broken("MEStreamPaused on a stream not started");
      s.phase = Phase::kPaused;
      break;
    case MEStreamStopped:
      if (s.phase == Phase::kIdle) Broken("MEStreamStopped on a stream never started");
      s.phase = Phase::kStopped;
      // The stop drops the requests made before it; one made during a change may have come
      // after it, in a start that followed.
      s.asked = s.askedInChange;
      s.owed = 0;
      break;
    case MEMediaSample:
      if (s.phase != Phase::kStarted) Broken("a sample while the stream is %s", s.phase == Phase::kPaused ? "paused" : "stopped");
      if (s.ended) Broken("a sample after MEEndOfStream");
      if (!m_threaded) {
        if (s.asked <= 0) Broken("stream %u: a sample nobody asked for; lately:%s", unsigned(s.id), s.history.c_str());
        --s.asked;
        if (s.owed > 0) --s.owed;
      }
      CheckSample(s, e);
      break;
    case MEEndOfStream:
      if (s.phase != Phase::kStarted) Broken("MEEndOfStream on a stream not playing");
      if (s.ended) Broken("a second MEEndOfStream in one start");
      s.ended = true;
      s.asked = s.askedInChange;  // as after a stop
      s.owed = 0;
      break;
    case MEStreamTick:
      if (s.phase != Phase::kStarted || s.ended) Broken("MEStreamTick on a stream not playing");
      if (e.value.vt != VT_I8) Broken("MEStreamTick without its time");
      break;
    default:
      Broken("stream event %u out of place", static_cast<unsigned>(e.type));
  }
}

// A sample is one of the file's, later in its order than the previous sample of the run: a play
// never goes back or repeats unless it is repositioned.
void ContractRun::CheckSample(StreamModel& s, const Event& e) {
  ComPtr<IMFSample> sample = e.Object<IMFSample>(IID_IMFSample);
  if (!sample) Broken("MEMediaSample without a sample");
  LONGLONG time = 0;
  if (FAILED(sample->GetSampleTime(&time))) Broken("a sample without a time");
  ++s.samples;
  if (IsCodecHeader(sample.Get())) return;
  if (m_threaded && m_selectionChanged) return;  // a reselected stream may begin anywhere
  size_t i = static_cast<size_t>(s.runAt + 1);
  while (i < s.reference.size() && s.reference[i] != time) ++i;
  if (i == s.reference.size()) {
    // The nearest times of the file's order, to tell a repeat from a time of its own.
    auto nearest = std::lower_bound(s.reference.begin(), s.reference.end(), time);
    const long long after = nearest == s.reference.end() ? -1 : *nearest;
    const long long before = nearest == s.reference.begin() ? -1 : *(nearest - 1);
    Broken("stream %u: a sample at %lld that does not follow the one at %lld (the file has %lld, %lld near)",
           static_cast<unsigned>(s.id), static_cast<long long>(time),
           static_cast<long long>(s.runAt >= 0 ? s.reference[s.runAt] : -1), before, after);
  }
  if (s.runFresh && s.video) {
    UINT32 clean = FALSE;
    if (FAILED(sample->GetUINT32(MFSampleExtension_CleanPoint, &clean)) || !clean)
      Broken("stream %u: a play from a new position opens on a frame that is no key frame", unsigned(s.id));
  }
  s.runFresh = false;
  s.runAt = static_cast<ptrdiff_t>(i);
}

// Reads events until every call's completion has come and every stream has started as often as
// it was selected.
void ContractRun::Settle() {
  if (m_shutDown) return;
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    Pump();
    bool done = m_threaded ? true : m_pending.empty() && m_rateChanges.empty();
    if (m_threaded)
      for (int k = 0; k < 4; ++k) done &= m_completed[k] == m_mayComplete[k];
    for (const StreamModel& s : m_streams) done &= m_threaded || s.startsSeen == s.startsExpected;
    if (done) break;
    if (Clock::now() > deadline) Broken("a call's events did not come");
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  if (m_threaded) return;
  // Every stop and end read from here on comes after every request made so far.
  for (StreamModel& s : m_streams) s.askedInChange = 0;
  for (const StreamModel& s : m_streams) {
    if (!s.activeNow) continue;
    if (s.phase != m_settled) Broken("stream %u did not follow the source's state", static_cast<unsigned>(s.id));
    // The presentation ends after every stream has.
    if (m_endOfPresentation && !s.ended) Broken("MEEndOfPresentation before stream %u ended", unsigned(s.id));
  }
}

// As a pipeline plays: every playing stream with no request outstanding is asked, and asked
// again after each sample, up to `samples` each; every request must be answered in time.
void ContractRun::PlayOn(int samples) {
  Settle();
  if (m_shutDown || m_settled != Phase::kStarted) return;
  std::vector<int> left(m_streams.size(), samples);
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    bool waiting = false;
    for (size_t i = 0; i < m_streams.size(); ++i) {
      StreamModel& s = m_streams[i];
      if (!s.activeNow || s.ended) continue;
      if (s.owed == 0 && left[i] > 0) {
        --left[i];
        CallRequestSample(s, false);
      }
      waiting |= s.owed > 0 && !s.ended;
    }
    if (!waiting) break;
    if (Clock::now() > deadline) Broken("requests left unanswered while playing");
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    Pump();
  }
  // Once every stream has ended, the presentation does.
  bool allEnded = true;
  for (const StreamModel& s : m_streams) allEnded &= !s.activeNow || s.ended;
  while (allEnded && !m_endOfPresentation) {
    if (Clock::now() > deadline) Broken("every stream ended, but the presentation did not");
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    Pump();
  }
}

// ---- Calls ---------------------------------------------------------------------------------------

// Every call takes its operation byte, then what it needs.
void ContractRun::Call(uint8_t op) {
  PROPVARIANT position;
  PropVariantInit(&position);
  position.vt = VT_I8;
  const bool wait = !(op & 0x80);  // without: the next calls are made before this one's events come
  switch ((op & 0x7F) % 14) {
    case 0:
      CallStart(position, true);
      break;
    case 1: {  // anywhere inside
      const unsigned fraction = Byte() * 256u + Byte();
      position.hVal.QuadPart = static_cast<LONGLONG>(static_cast<double>(m_duration) * fraction / 65535.0);
      CallStart(position, true);
      break;
    }
    case 2:  // before the start
      position.hVal.QuadPart = -1 - static_cast<LONGLONG>(Byte()) * 10000000;
      if (Byte() & 1) position.hVal.QuadPart = INT64_MIN;
      CallStart(position, false);
      break;
    case 3:  // past the end
      position.hVal.QuadPart = m_duration + 1 + static_cast<LONGLONG>(Byte()) * 10000000;
      if (Byte() & 1) position.hVal.QuadPart = INT64_MAX;
      CallStart(position, false);
      break;
    case 4:
      position.vt = VT_EMPTY;
      CallStart(position, true);
      break;
    case 5:
      CallPause();
      break;
    case 6:
      CallStop();
      break;
    case 7: {
      const uint8_t arg = Byte();
      CallSetRate(arg & 0x80 ? TRUE : FALSE, kRates[(arg & 0x7F) % std::size(kRates)]);
      break;
    }
    case 8: {  // the selection the next starts use
      if (m_streams.empty()) break;
      ToggleSelection(m_descriptor.Get(), Byte() % m_streams.size());
      break;
    }
    case 9:
    case 10: {
      if (m_streams.empty()) break;
      const uint8_t arg = Byte();
      const int times = op % 14 == 10 ? 1 + (arg >> 4) : 1;
      StreamModel& s = m_streams[arg % m_streams.size()];
      Pump();
      for (int k = 0; k < times; ++k) CallRequestSample(s, arg & 0x08);
      break;
    }
    case 11:
      PlayOn(1 + Byte() % 16);
      break;
    case 12:
      CallShutdown();
      break;
    case 13: {  // what may be asked at any time
      DWORD characteristics = 0;
      HRESULT hr = m_source->GetCharacteristics(&characteristics);
      if (hr != (m_shutDown ? MF_E_SHUTDOWN : S_OK)) Broken("GetCharacteristics: 0x%08X", static_cast<unsigned>(hr));
      if (!m_shutDown && !(characteristics & MFMEDIASOURCE_CAN_PAUSE)) Broken("a source that pauses says it cannot");
      ComPtr<IMFPresentationDescriptor> pd;
      hr = m_source->CreatePresentationDescriptor(&pd);
      if (hr != (m_shutDown ? MF_E_SHUTDOWN : S_OK)) Broken("CreatePresentationDescriptor: 0x%08X", unsigned(hr));
      float rate = 0;
      BOOL thin = TRUE;
      hr = m_source->GetRate(&thin, &rate);
      if (hr != (m_shutDown ? MF_E_SHUTDOWN : S_OK)) Broken("GetRate: 0x%08X", static_cast<unsigned>(hr));
      if (!m_shutDown && (rate != m_rate || thin)) Broken("GetRate says %g, not the rate set (%g)", rate, m_rate);
      break;
    }
  }
  if (wait && !m_threaded) Settle();
}

void ContractRun::CallStart(const PROPVARIANT& position, bool exactPosition) {
  const std::vector<bool> selection = Selection();
  bool any = false;
  for (bool b : selection) any |= b;
  Pending p;
  p.fromCurrent = position.vt == VT_EMPTY && m_requested != Phase::kStopped;
  p.type = position.vt == VT_I8 && m_requested != Phase::kStopped ? MESourceSeeked : MESourceStarted;
  p.position = position.vt == VT_I8 ? position.hVal.QuadPart : 0;
  p.exactPosition = exactPosition;
  p.selection = selection;
  p.announced.assign(selection.size(), false);
  p.activeBefore = m_lastSelection;
  const HRESULT hr = m_source->Start(m_descriptor.Get(), nullptr, &position);
  if (m_shutDown) {
    if (hr != MF_E_SHUTDOWN) Broken("Start after Shutdown: 0x%08X", static_cast<unsigned>(hr));
    return;
  }
  if (!any) {
    if (SUCCEEDED(hr)) Broken("Start with no stream selected succeeded");
    return;
  }
  // Outside the presentation a source may refuse the position; it must not refuse any other.
  if (FAILED(hr) && !(hr == MF_E_INVALIDREQUEST && !exactPosition))
    Broken("Start refused: 0x%08X", static_cast<unsigned>(hr));
  if (FAILED(hr)) return;
  for (size_t i = 0; i < selection.size(); ++i) {
    if (selection[i] && !m_lastSelection[i]) m_streams[i].newRunOnStart = true;
    if (!selection[i]) m_streams[i].owed = 0;  // its requests are dropped
  }
  m_lastSelection = selection;
  m_requested = Phase::kStarted;
  m_pending.push_back(std::move(p));
}

void ContractRun::CallPause() {
  const HRESULT hr = m_source->Pause();
  if (m_shutDown) {
    if (hr != MF_E_SHUTDOWN) Broken("Pause after Shutdown: 0x%08X", static_cast<unsigned>(hr));
    return;
  }
  // Only a started source pauses.
  const HRESULT expected = m_requested == Phase::kStarted ? S_OK : MF_E_INVALID_STATE_TRANSITION;
  if (hr != expected) Broken("Pause: 0x%08X where 0x%08X was due", unsigned(hr), static_cast<unsigned>(expected));
  if (FAILED(hr)) return;
  m_requested = Phase::kPaused;
  m_pending.push_back({MESourcePaused});
}

void ContractRun::CallStop() {
  const HRESULT hr = m_source->Stop();
  if (hr != (m_shutDown ? MF_E_SHUTDOWN : S_OK)) Broken("Stop: 0x%08X", static_cast<unsigned>(hr));
  if (m_shutDown) return;
  m_requested = Phase::kStopped;
  m_pending.push_back({MESourceStopped});
}

void ContractRun::CallSetRate(BOOL thin, float rate) {
  float nearest = 0;
  const HRESULT supported = m_source->IsRateSupported(thin, rate, &nearest);
  const HRESULT hr = m_source->SetRate(thin, rate);
  if (m_shutDown) {
    if (hr != MF_E_SHUTDOWN || supported != MF_E_SHUTDOWN) Broken("SetRate after Shutdown: 0x%08X", unsigned(hr));
    return;
  }
  // What the source says it supports is what it takes.
  if (hr != supported) Broken("SetRate(%d, %g): 0x%08X, IsRateSupported said 0x%08X", thin, rate, unsigned(hr), unsigned(supported));
  if (hr != S_OK && hr != MF_E_REVERSE_UNSUPPORTED && hr != MF_E_THINNING_UNSUPPORTED && hr != MF_E_UNSUPPORTED_RATE &&
      hr != kUnsupportedRateTransition)
    Broken("SetRate: 0x%08X", static_cast<unsigned>(hr));
  if (SUCCEEDED(hr)) {
    if (nearest != rate) Broken("IsRateSupported takes %g but names %g the nearest", rate, nearest);
    if (thin) Broken("thinning taken, but the source does not thin");  // no MEStreamThinMode follows
    m_rate = rate;
    m_rateChanges.push_back(rate);
  }
  float now = 0;
  BOOL nowThin = TRUE;
  if (FAILED(m_source->GetRate(&nowThin, &now)) || now != m_rate || nowThin)
    Broken("after SetRate(%d, %g) the rate is %g, not %g", thin, rate, now, m_rate);
}

void ContractRun::CallRequestSample(StreamModel& s, bool withToken) {
  ComPtr<IMFSample> token;
  if (withToken) MFCreateSample(&token);
  const HRESULT hr = s.stream->RequestSample(token.Get());
  if (m_shutDown) {
    if (hr != MF_E_SHUTDOWN) Broken("RequestSample after Shutdown: 0x%08X", static_cast<unsigned>(hr));
    return;
  }
  const bool settled = m_pending.empty();
  const unsigned code = static_cast<unsigned>(hr);
  if (!settled) {
    // A state change is on its way: any of the answers the states on the way give.
    if (hr != S_OK && hr != MF_E_MEDIA_SOURCE_WRONGSTATE && hr != MF_E_END_OF_STREAM && hr != MF_E_INVALIDREQUEST)
      Broken("RequestSample during a state change: 0x%08X", code);
  } else if (!s.activeNow) {
    if (hr != MF_E_INVALIDREQUEST && hr != MF_E_MEDIA_SOURCE_WRONGSTATE)
      Broken("RequestSample on a stream not selected: 0x%08X", code);
  } else if (m_settled == Phase::kStopped) {
    if (hr != MF_E_MEDIA_SOURCE_WRONGSTATE) Broken("RequestSample while stopped: 0x%08X", code);
  } else if (s.ended) {
    if (hr != MF_E_END_OF_STREAM) Broken("RequestSample after MEEndOfStream: 0x%08X", code);
  } else if (hr != S_OK && hr != MF_E_END_OF_STREAM) {
    Broken("RequestSample while %s: 0x%08X", m_settled == Phase::kPaused ? "paused" : "started", code);
  }
  s.Note(m_pending.empty() ? "request" : "request-in-change", static_cast<long>(hr & 0xFFFF));
  if (hr == S_OK) {
    if (!m_pending.empty()) ++s.askedInChange;
    ++s.asked;
    ++s.owed;
  }
}

void ContractRun::CallShutdown() {
  const HRESULT hr = m_source->Shutdown();
  if (hr != (m_shutDown ? MF_E_SHUTDOWN : S_OK)) Broken("Shutdown: 0x%08X", static_cast<unsigned>(hr));
  m_shutDown = true;
  CheckShutDown();
}

// After Shutdown every call answers MF_E_SHUTDOWN and no queue gives an event.
void ContractRun::CheckShutDown() {
  auto expect = [](HRESULT hr, const char* what) {
    if (hr != MF_E_SHUTDOWN) Broken("%s after Shutdown: 0x%08X", what, static_cast<unsigned>(hr));
  };
  ComPtr<IMFMediaEvent> event;
  expect(m_source->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event), "the source's GetEvent");
  DWORD characteristics = 0;
  expect(m_source->GetCharacteristics(&characteristics), "GetCharacteristics");
  ComPtr<IMFPresentationDescriptor> pd;
  expect(m_source->CreatePresentationDescriptor(&pd), "CreatePresentationDescriptor");
  PROPVARIANT empty;
  PropVariantInit(&empty);
  expect(m_source->Start(m_descriptor.Get(), nullptr, &empty), "Start");
  expect(m_source->Pause(), "Pause");
  expect(m_source->Stop(), "Stop");
  expect(m_source->SetRate(FALSE, 1.0f), "SetRate");
  expect(m_source->Shutdown(), "Shutdown");
  for (StreamModel& s : m_streams) {
    expect(s.stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event), "a stream's GetEvent");
    expect(s.stream->RequestSample(nullptr), "RequestSample");
    ComPtr<IMFMediaSource> source;
    expect(s.stream->GetMediaSource(&source), "GetMediaSource");
    ComPtr<IMFStreamDescriptor> sd;
    expect(s.stream->GetStreamDescriptor(&sd), "GetStreamDescriptor");
  }
}

// ---- The threaded form ---------------------------------------------------------------------------

void ContractRun::RunThreads() {
  std::vector<std::vector<uint8_t>> slices(m_threads);
  for (size_t i = 0; m_at < m_calls.size(); ++i) {
    // Calls of up to four bytes, dealt out in turn.
    const size_t n = std::min<size_t>(4, m_calls.size() - m_at);
    slices[i % m_threads].insert(slices[i % m_threads].end(), m_calls.begin() + m_at, m_calls.begin() + m_at + n);
    m_at += n;
  }
  std::vector<std::thread> threads;
  std::atomic<int> running{m_threads};
  for (int t = 0; t < m_threads; ++t) {
    ComPtr<IMFPresentationDescriptor> own;
    m_descriptor->Clone(&own);
    threads.emplace_back([this, &running, slice = std::move(slices[t]), own] {
      ThreadCalls(slice, own);
      --running;
    });
  }
  // This thread reads the events meanwhile, as a pipeline does.
  while (running > 0) {
    {
      std::lock_guard guard(m_modelLock);
      if (!m_threadShutDown) Pump();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  for (std::thread& t : threads) t.join();
  m_shutDown = m_threadShutDown;
}

void ContractRun::ThreadCalls(std::span<const uint8_t> calls, ComPtr<IMFPresentationDescriptor> descriptor) {
  auto byte = [&, at = size_t(0)]() mutable -> uint8_t { return at < calls.size() ? calls[at++] : 0; };
  auto refused = [](HRESULT hr, std::initializer_list<HRESULT> allowed, const char* what) {
    for (HRESULT a : allowed)
      if (hr == a) return;
    Broken("%s from several threads: 0x%08X", what, static_cast<unsigned>(hr));
  };
  for (size_t done = 0; done < calls.size(); ++done) {
    const uint8_t op = byte();
    if (op == 0 && done > 0) break;  // the slice is used up
    // Seen before the call: a Shutdown that returned before it makes it answer MF_E_SHUTDOWN.
    const bool shutDown = m_threadShutDown;
    PROPVARIANT position;
    PropVariantInit(&position);
    position.vt = VT_I8;
    HRESULT hr = S_OK;
    switch (op % 10) {
      case 0:
      case 1:
      case 2: {
        const uint8_t arg = byte();
        if (arg % 4 == 0) position.vt = VT_EMPTY;
        else if (arg % 4 == 1) position.hVal.QuadPart = static_cast<LONGLONG>(static_cast<double>(m_duration) * arg / 255.0);
        else if (arg % 4 == 2) position.hVal.QuadPart = -static_cast<LONGLONG>(arg) * 100000;
        else position.hVal.QuadPart = m_duration + static_cast<LONGLONG>(arg) * 100000;
        ++m_mayComplete[0];
        hr = m_source->Start(descriptor.Get(), nullptr, &position);
        if (FAILED(hr)) --m_mayComplete[0];
        refused(hr, {S_OK, MF_E_SHUTDOWN, E_INVALIDARG, MF_E_INVALIDREQUEST}, "Start");
        break;
      }
      case 3:
        ++m_mayComplete[1];
        hr = m_source->Pause();
        if (FAILED(hr)) --m_mayComplete[1];
        refused(hr, {S_OK, MF_E_SHUTDOWN, MF_E_INVALID_STATE_TRANSITION}, "Pause");
        break;
      case 4:
        ++m_mayComplete[2];
        hr = m_source->Stop();
        if (FAILED(hr)) --m_mayComplete[2];
        refused(hr, {S_OK, MF_E_SHUTDOWN}, "Stop");
        break;
      case 5: {
        const uint8_t arg = byte();
        ++m_mayComplete[3];
        hr = m_source->SetRate(arg & 0x80 ? TRUE : FALSE, kRates[(arg & 0x7F) % std::size(kRates)]);
        if (FAILED(hr)) --m_mayComplete[3];
        refused(hr, {S_OK, MF_E_SHUTDOWN, MF_E_REVERSE_UNSUPPORTED, MF_E_THINNING_UNSUPPORTED, MF_E_UNSUPPORTED_RATE},
                "SetRate");
        break;
      }
      case 6: {
        if (m_streams.empty()) break;
        ToggleSelection(descriptor.Get(), byte() % m_streams.size());
        m_selectionChanged = true;
        break;
      }
      case 7:
      case 8: {
        if (m_streams.empty()) break;
        const uint8_t arg = byte();
        for (int k = 0; k < 1 + (arg >> 5); ++k) {
          hr = m_streams[arg % m_streams.size()].stream->RequestSample(nullptr);
          refused(hr, {S_OK, MF_E_SHUTDOWN, MF_E_MEDIA_SOURCE_WRONGSTATE, MF_E_END_OF_STREAM, MF_E_INVALIDREQUEST},
                  "RequestSample");
        }
        break;
      }
      case 9:
        if (byte() % 4 != 0) break;  // rarer than the rest
        {
          std::lock_guard guard(m_modelLock);  // no pump in the middle of a queue's shutdown
          hr = m_source->Shutdown();
          refused(hr, {S_OK, MF_E_SHUTDOWN}, "Shutdown");
          m_threadShutDown = true;
        }
        break;
    }
    if (shutDown && hr != MF_E_SHUTDOWN && op % 10 != 6 && !(op % 10 == 9))
      Broken("call %u after Shutdown: 0x%08X", static_cast<unsigned>(op % 10), static_cast<unsigned>(hr));
  }
}

}  // namespace

const std::vector<ContractFile>& ContractFiles() {
  static const std::vector<ContractFile> files = [] {
    std::vector<ContractFile> out;
    out.push_back({"built: video, audio, subtitles", BuiltFile(4, true, true), {}});
    out.push_back({"built: audio without a duration", BuiltFile(3, false, false), {}});
    for (const std::string& path : corpus::Files())
      out.push_back({std::filesystem::path(path).filename().string(), {}, path});
    return out;
  }();
  return files;
}

void RunContract(const ContractFile& file, std::span<const uint8_t> calls, int threads) {
  // Taken before the run: a source shut down a moment ago may still count while work items in
  // flight let go of it.
  const LONG objectsBefore = MediaFoundationSamples::BaseObject::ModuleCount();
  {
    ContractRun run(file, calls, threads);
    run.Run();
  }
  for (int i = 0; i < 2000 && MediaFoundationSamples::BaseObject::ModuleCount() != objectsBefore; ++i) Sleep(1);
  if (MediaFoundationSamples::BaseObject::ModuleCount() != objectsBefore) Broken("a source outlived its run");
}

}  // namespace test_support
