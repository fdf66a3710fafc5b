/*
 * Plays a media file through the byte stream handler while a fault plan disturbs its reads and
 * allocations, and records how the source coped. PlayWithFaults wraps the file in a
 * FaultyByteStream, has the handler create a source from it, then polls the event queues of the
 * source and its streams from the calling thread. A list of PlaySteps adds seeks, pauses and
 * stops, each sent only after the one before was answered. The loop ends with the presentation, an
 * error, the sample limit or the deadline, after which a few calls test whether the source still
 * responds.
 */
#include "support/faulty_playback.h"

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "mkv/mfsource/mkvbytestreamhandler.h"
#include "support/corpus.h"

namespace test_support {
namespace {

using platform::ComPtr;
using Clock = std::chrono::steady_clock;

// Runs a function in Invoke and lets a waiter know it ran.
class WaitableCallback final : public IMFAsyncCallback {
 public:
  explicit WaitableCallback(std::function<void(IMFAsyncResult*)> action) : m_action(std::move(action)) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = riid == IID_IUnknown || riid == IID_IMFAsyncCallback ? static_cast<IMFAsyncCallback*>(this) : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_cRef); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(IMFAsyncResult* result) override {
    // The action finishes before m_done is set under the lock, so a waiter that sees true also
    // sees everything the action wrote.
    m_action(result);
    std::lock_guard guard(m_lock);
    m_done = true;
    m_changed.notify_all();
    return S_OK;
  }
  bool Wait(Clock::time_point deadline) {
    std::unique_lock lock(m_lock);
    // The predicate covers a callback that ran before the wait began, as well as spurious wakeups.
    // False means the deadline passed first.
    return m_changed.wait_until(lock, deadline, [&] { return m_done; });
  }

 private:
  ~WaitableCallback() = default;
  LONG m_cRef = 1;
  std::function<void(IMFAsyncResult*)> m_action;
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_done = false;
};

// Null if the event carries no object or one that is not a stream. QueryInterface takes a
// reference of its own, so the stream outlives the PropVariantClear.
ComPtr<IMFMediaStream> StreamOf(IMFMediaEvent* event) {
  ComPtr<IMFMediaStream> stream;
  PROPVARIANT value;
  PropVariantInit(&value);
  if (SUCCEEDED(event->GetValue(&value)) && value.vt == VT_UNKNOWN && value.punkVal)
    value.punkVal->QueryInterface(IID_IMFMediaStream, reinterpret_cast<void**>(&stream));
  PropVariantClear(&value);
  return stream;
}

// The CRC-32 of a sample event's bytes.
uint64_t ChecksumOf(IMFMediaEvent* event) {
  PROPVARIANT value;
  PropVariantInit(&value);
  ComPtr<IMFSample> sample;
  if (SUCCEEDED(event->GetValue(&value)) && value.vt == VT_UNKNOWN && value.punkVal)
    value.punkVal->QueryInterface(IID_IMFSample, reinterpret_cast<void**>(&sample));
  PropVariantClear(&value);
  ComPtr<IMFMediaBuffer> buffer;
  // A missing sample, a failed conversion or a failed lock gives 0, which adds nothing to the
  // caller's running sum.
  if (!sample || FAILED(sample->ConvertToContiguousBuffer(&buffer))) return 0;
  BYTE* data = nullptr;
  DWORD length = 0;
  if (FAILED(buffer->Lock(&data, nullptr, &length))) return 0;
  const uint32_t crc = corpus::Crc32(data, length);
  buffer->Unlock();
  return crc;
}

// Opens the source through the handler, as the source resolver does.
HRESULT CreateSource(IMFByteStream* byteStream, const std::u16string& url, Clock::time_point deadline,
                     ComPtr<IMFMediaSource>& source) {
  ComPtr<IMFByteStreamHandler> handler;
  HRESULT hr = CreateHandler(nullptr, IID_IMFByteStreamHandler, reinterpret_cast<void**>(&handler));
  if (FAILED(hr)) return hr;
  // Shared with the callback instead of kept on the stack: after a timeout this function returns,
  // and a late callback still has valid places to write to.
  auto created = std::make_shared<ComPtr<IUnknown>>();
  auto endResult = std::make_shared<HRESULT>(E_FAIL);
  ComPtr<WaitableCallback> callback;
  callback.Attach(new WaitableCallback([handler, created, endResult](IMFAsyncResult* result) {
    MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
    *endResult = handler->EndCreateObject(result, &type, &*created);
    // Success with another kind of object counts as a failure, so the caller never takes it for a
    // source.
    if (SUCCEEDED(*endResult) && type != MF_OBJECT_MEDIASOURCE) *endResult = E_UNEXPECTED;
  }));
  hr = handler->BeginCreateObject(byteStream, reinterpret_cast<LPCWSTR>(url.c_str()), MF_RESOLUTION_MEDIASOURCE,
                                  nullptr, nullptr, callback.Get(), nullptr);
  if (FAILED(hr)) return hr;
  if (!callback->Wait(deadline)) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
  if (FAILED(*endResult)) return *endResult;
  return (*created)->QueryInterface(IID_IMFMediaSource, reinterpret_cast<void**>(&source));
}

// Whether `call` on the source returns within a while. A call that does not is left behind
// with its own reference to the source.
bool ReturnsInTime(IMFMediaSource* source, void (*call)(IMFMediaSource*)) {
  // Taken before the thread starts, so the source stays alive for the call even if the caller
  // gives up waiting.
  source->AddRef();
  auto answered = std::make_shared<std::promise<void>>();
  // The future of a promise does not block in its destructor, as one from std::async would, so a
  // call that hangs cannot hold up this function beyond the wait below.
  std::future<void> done = answered->get_future();
  std::thread([source, answered, call] {
    call(source);
    // Answered before the Release, so the time a final release might take is not charged to the
    // call.
    answered->set_value();
    source->Release();
  }).detach();
  return done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

PROPVARIANT PositionAt(uint32_t perMille, UINT64 duration) {
  PROPVARIANT position;
  PropVariantInit(&position);
  position.vt = VT_I8;
  // Positions are in 100 ns units, and an unknown duration counts as 10 s: 250 per mille is then
  // 100000000 / 1000 * 250 = 25000000, or 2.5 s. Dividing first keeps the product small at the
  // cost of up to 999 units of the duration. Values above 1000 give a position past the end.
  const UINT64 whole = duration ? duration : 100000000;  // 10 s
  position.hVal.QuadPart = static_cast<LONGLONG>(whole / 1000 * perMille);
  return position;
}

}  // namespace

std::vector<PlayStep> PlayStep::Draw(uint64_t seed) {
  std::mt19937_64 random(seed * 0xD1B54A32D192ED03ull + 7);
  // One to six steps, fixed by the seed. Positions go up to 1100 per mille, so some seeks aim past
  // the end of the file.
  std::vector<PlayStep> steps(1 + random() % 6);
  for (PlayStep& step : steps) {
    step.kind = static_cast<Kind>(random() % 4);
    step.afterSamples = static_cast<uint32_t>(random() % 60);
    step.positionPerMille = static_cast<uint32_t>(random() % 1101);
  }
  return steps;
}

std::vector<PlayStep> PlayStep::FromBytes(std::span<const uint8_t> bytes) {
  // Gives zeros once the bytes are used up, so any input is a valid list; empty input gives no
  // steps.
  auto take = [&bytes] {
    const uint8_t value = bytes.empty() ? 0 : bytes.front();
    if (!bytes.empty()) bytes = bytes.subspan(1);
    return value;
  };
  std::vector<PlayStep> steps(take() % 9);
  for (PlayStep& step : steps) {
    step.kind = static_cast<Kind>(take() % 4);
    step.afterSamples = take();
    // Read in a statement of its own because C++ does not fix the order in which the operands of |
    // are evaluated. The bytes 0x04 0x4C give 1100, within the range of 0 to 1200.
    const uint32_t high = take();
    step.positionPerMille = (high << 8 | take()) % 1201;
  }
  return steps;
}

std::string PlayStep::Describe(std::span<const PlayStep> steps) {
  // Indexed by step.kind, so the names must stay in the order of the Kind values.
  static const char* const kNames[] = {"seek", "pause", "resume", "stop+start"};
  std::string text = "steps:";
  for (const PlayStep& step : steps) {
    char one[64];
    std::snprintf(one, sizeof one, " %s@%u/1000 after %u", kNames[step.kind], step.positionPerMille,
                  step.afterSamples);
    text += one;
  }
  return text;
}

FaultyPlayback PlayWithFaults(const std::string& path, const FaultPlan& plan, std::chrono::milliseconds timeout,
                              uint64_t maxSamples, std::span<const PlayStep> steps) {
  FaultyPlayback played;
  // One deadline covers both creating the source and playing it.
  const Clock::time_point deadline = Clock::now() + timeout;
  auto dice = std::make_shared<FaultDice>(plan);
  // Declared before the source, and therefore destroyed after it: allocations can fail from the
  // opening of the file to the release of the last object here.
  ScopedAllocationFaults allocationFaults(dice);

  const std::u16string widePath(path.begin(), path.end());
  ComPtr<IMFByteStream> file;
  played.open = MFCreateFile(MF_ACCESSMODE_READ, MF_OPENMODE_FAIL_IF_NOT_EXIST, MF_FILEFLAGS_NONE,
                             reinterpret_cast<LPCWSTR>(widePath.c_str()), &file);
  if (FAILED(played.open)) return played;
  ComPtr<IMFByteStream> faulty = FaultyByteStream::Create(file.Get(), dice);
  const std::string name = std::filesystem::path(path).filename().string();
  // The .invalid domain is reserved and names no real host; the URL ends in the file's own name.
  const std::u16string url = u"http://faults.invalid/" + std::u16string(name.begin(), name.end());
  ComPtr<IMFMediaSource> source;
  played.open = CreateSource(faulty.Get(), url, deadline, source);
  if (FAILED(played.open)) {
    played.faults = dice->faults();
    return played;
  }

  ComPtr<IMFPresentationDescriptor> descriptor;
  played.start = source->CreatePresentationDescriptor(&descriptor);
  DWORD count = 0;
  if (SUCCEEDED(played.start)) played.start = descriptor->GetStreamDescriptorCount(&count);
  // Stops at the first stream that cannot be selected and keeps that error, which also prevents
  // the Start below and the playing loop.
  for (DWORD i = 0; SUCCEEDED(played.start) && i < count; ++i) played.start = descriptor->SelectStream(i);
  UINT64 duration = 0;
  // The result is not checked: duration starts at 0, for which PositionAt assumes 10 s.
  if (descriptor) descriptor->GetUINT64(MF_PD_DURATION, &duration);
  PROPVARIANT position = PositionAt(0, duration);
  if (SUCCEEDED(played.start)) played.start = source->Start(descriptor.Get(), nullptr, &position);

  std::vector<ComPtr<IMFMediaStream>> streams;
  auto noteFailure = [&](IMFMediaEvent* event) {
    HRESULT status = S_OK;
    event->GetStatus(&status);
    // A request made after a stream's last sample is refused so; the driver asks after every
    // sample, as a pipeline does, before it can know that the end has come.
    if (status == MF_E_END_OF_STREAM) return;
    // Only the first failure is kept; it also ends the loop.
    if (FAILED(status) && SUCCEEDED(played.error)) played.error = status;
  };
  // The steps: one call at a time, each after the source answered the one before.
  MediaEventType awaited = MEUnknown;
  bool paused = false;
  bool restartAfterStop = false;  // a stop+start step waits for MESourceStopped, then starts
  uint32_t restartAt = 0;
  // The sample count when the last step was answered. A step with afterSamples 20 that follows an
  // answer at 50 samples is due at 70.
  uint64_t samplesAtStep = 0;
  auto takeStep = [&] {
    // An empty start position tells Media Foundation to go on from the current one, which is how a
    // paused source is resumed.
    PROPVARIANT empty;
    PropVariantInit(&empty);
    HRESULT hr = S_OK;
    if (played.stepsTaken == steps.size()) {  // the last step left the source paused
      hr = source->Start(descriptor.Get(), nullptr, &empty);
      awaited = MESourceStarted;
    } else {
      const PlayStep& step = steps[played.stepsTaken++];
      PROPVARIANT at = PositionAt(step.positionPerMille, duration);
      switch (step.kind) {
        case PlayStep::kSeek:
          hr = source->Start(descriptor.Get(), nullptr, &at);
          awaited = MESourceSeeked;
          break;
        case PlayStep::kPause:
          // A source that is already paused is resumed instead, since Pause is valid only while
          // the source is started.
          hr = paused ? source->Start(descriptor.Get(), nullptr, &empty) : source->Pause();
          awaited = paused ? MESourceStarted : MESourcePaused;
          break;
        case PlayStep::kResume:
          hr = source->Start(descriptor.Get(), nullptr, &empty);
          awaited = MESourceStarted;
          break;
        case PlayStep::kStopAndStart:
          hr = source->Stop();
          awaited = MESourceStopped;
          restartAfterStop = true;
          restartAt = step.positionPerMille;
          break;
      }
    }
    // Each call is one the source's state allows: refused, it is a failure like any other.
    if (FAILED(hr) && SUCCEEDED(played.error)) played.error = hr;
  };
  auto answered = [&](MediaEventType type) {
    // Events that do not answer the pending call leave the step state alone.
    if (type != awaited) return;
    awaited = MEUnknown;
    samplesAtStep = played.samples;
    if (type == MESourcePaused) paused = true;
    if (type == MESourceStarted || type == MESourceSeeked) paused = false;
    // The second half of a stop+start step. Setting awaited again here keeps the next step from
    // being sent before the restart is answered.
    if (type == MESourceStopped && restartAfterStop) {
      restartAfterStop = false;
      PROPVARIANT at = PositionAt(restartAt, duration);
      const HRESULT hr = source->Start(descriptor.Get(), nullptr, &at);
      awaited = MESourceStarted;
      if (FAILED(hr) && SUCCEEDED(played.error)) played.error = hr;
    }
  };

  while (SUCCEEDED(played.start) && !played.ended && SUCCEEDED(played.error)) {
    // No sample count is waited for while paused, as a paused source delivers none and the wait
    // would last until the deadline. So a pause makes the next step due at once, and with no steps
    // left it makes takeStep resume the source.
    const bool stepDue = played.stepsTaken < steps.size()
                             ? paused || played.samples - samplesAtStep >= steps[played.stepsTaken].afterSamples
                             : paused;
    if (awaited == MEUnknown && stepDue) {
      takeStep();
      // Back to the loop condition, so that a refused call ends the playback before more events
      // are read.
      continue;
    }
    if (played.samples >= maxSamples) {
      played.stillPlaying = true;
      break;
    }
    if (Clock::now() > deadline) {
      played.timedOut = true;
      break;
    }
    bool progressed = false;
    for (ComPtr<IMFMediaEvent> event; SUCCEEDED(source->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event)); event.Reset()) {
      progressed = true;
      noteFailure(event.Get());
      MediaEventType type = MEUnknown;
      event->GetType(&type);
      if (type == MENewStream || type == MEUpdatedStream) {
        // Each start announces the selected streams again (MEUpdatedStream): each is kept once.
        ComPtr<IMFMediaStream> stream = StreamOf(event.Get());
        // A null stream is treated as known, which keeps it out of the list.
        bool known = !stream;
        for (const ComPtr<IMFMediaStream>& kept : streams) known = known || kept.Get() == stream.Get();
        if (!known) streams.push_back(stream);
      } else if (type == MEEndOfPresentation) {
        // Only the outer loop tests this flag, so events already queued on the source and its
        // streams are still handled in this pass.
        played.ended = true;
      }
      answered(type);
    }
    for (ComPtr<IMFMediaStream>& stream : streams) {
      for (ComPtr<IMFMediaEvent> event; SUCCEEDED(stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event)); event.Reset()) {
        progressed = true;
        noteFailure(event.Get());
        MediaEventType type = MEUnknown;
        event->GetType(&type);
        if (type == MEMediaSample) {
          ++played.samples;
          // A sum does not depend on the order in which samples of different streams arrive, so
          // runs that interleave them differently can still be compared.
          played.checksum += ChecksumOf(event.Get());
        }
        // One request outstanding per stream: a new one after the start and after each sample.
        if (type == MEStreamStarted || type == MEStreamSeeked || type == MEMediaSample) stream->RequestSample(nullptr);
      }
    }
    // Sleeps only when a whole pass over the queues found nothing, so a busy source is drained
    // without delay.
    if (!progressed) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }

  // Calls that take the source lock return after whatever happened: a plain question, a stop
  // (queued, then carried out on a work queue) and the shutdown.
  played.lockHeld =
      !ReturnsInTime(source.Get(), [](IMFMediaSource* s) {
        // The || chain stops at the first call that does not return within its 5 seconds; the ones
        // after it are then not tried.
        DWORD characteristics = 0;
        s->GetCharacteristics(&characteristics);
      }) ||
      !ReturnsInTime(source.Get(), [](IMFMediaSource* s) { s->Stop(); }) ||
      !ReturnsInTime(source.Get(), [](IMFMediaSource* s) { s->Shutdown(); });
  // Read after the shutdown attempt, so faults met during the closing calls are counted too.
  played.faults = dice->faults();
  // A call still waiting for the lock keeps its own reference; the driver's goes with the source.
  if (played.lockHeld) source.Detach();
  return played;
}

}  // namespace test_support
