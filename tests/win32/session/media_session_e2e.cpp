// The registered DLL driven by the platform's own Media Session (MFCreateMediaSession, a topology
// from our source into sample grabber sinks), as players drive it. scripts/wine-e2e.sh (part
// "session") registers the DLL, runs this program and compares what it wrote with the oracle.
//
// Inputs (environment, Windows paths):
//   MKV_SESSION_DLL      the registered mkvsource.dll (for DllCanUnloadNow)
//   MKV_SESSION_OUT      the directory the sample lists go to
//   MKV_SESSION_FILES    files, separated by ';', each played to MESessionEnded with every stream
//                        selected and the clock ignored; writes OUT\NAME.session.csv
//   MKV_SESSION_LONG     a file of 60 s, played with the clock, paused, resumed, paused, resumed
//                        and stopped; writes OUT\NAME.pauses.csv and checks the times itself
//   MKV_SESSION_MEMORY   a file whose bytes are offered as a byte stream over memory
//                        (MFCreateMFByteStreamOnStream) whose origin name is MKV_SESSION_DECOY,
//                        another file; writes OUT\memory.session.csv (the caller compares it with
//                        MKV_SESSION_MEMORY's oracle)
//   MKV_SESSION_CANCEL   a file without cues whose open through our handler is cancelled
// The sample lists have the columns of `mkvsource samples --format csv`.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/win32.h"
#include "win32/program_inputs.h"

#include <shlwapi.h>

using platform::ComPtr;
using win32_tests::Crc32;
using win32_tests::Env;
using win32_tests::Narrow;
using win32_tests::Split;

// Not in the mingw-w64 headers: the callback that also receives the sample's attributes
// (clean point, discontinuity).
MIDL_INTERFACE("ca86aa50-c46e-429e-ab27-16d6ac6844cb")
IMFSampleGrabberSinkCallback2 : public IMFSampleGrabberSinkCallback {
  virtual HRESULT STDMETHODCALLTYPE OnProcessSampleEx(REFGUID major, DWORD flags, LONGLONG time, LONGLONG duration,
                                                      const BYTE* buffer, DWORD size, IMFAttributes* attributes) = 0;
};
// The same identifier as in MIDL_INTERFACE above, as a constant that QueryInterface can compare
// with. The two must stay equal, or the sink's request for the extended callback is refused.
static const IID kIID_IMFSampleGrabberSinkCallback2 = {
    0xca86aa50, 0xc46e, 0x429e, {0xab, 0x27, 0x16, 0xd6, 0xac, 0x68, 0x44, 0xcb}};

namespace {

// {CD0B5F1A-6CBA-46E0-9843-A90997362C4E}, the handler class as registered.
const CLSID kHandlerClass = {0xcd0b5f1a, 0x6cba, 0x46e0, {0x98, 0x43, 0xa9, 0x09, 0x97, 0x36, 0x2c, 0x4e}};

// Accepts both separators: C:\in\a.mkv and C:/in/a.mkv both give a.mkv. A path without a separator
// comes back whole, and one that ends in a separator gives an empty name.
std::wstring BaseName(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Set once by Platform::SetUp and kept loaded through all tests, so that DllCanUnloadNow can still
// be called after the last object of the DLL is gone.
HMODULE g_module = nullptr;

// The caller must have let go of its own sources, handlers and streams first, or the wait runs its
// full length and fails. That is why the cancel test keeps its objects in an inner block.
void ExpectUnloadableOnceReleased() {
  using Fn = HRESULT(STDAPICALLTYPE*)();
  // The step through void (*)() lets GCC convert between function types that do not match without
  // a warning.
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(g_module, "DllCanUnloadNow")));
  ASSERT_TRUE(fn);
  HRESULT hr = S_FALSE;
  // Polls because queued work items may release their objects a little later than the test does.
  // 500 tries of 10 ms make the 5 s in the message; the first S_OK ends the loop.
  for (int i = 0; i < 500 && (hr = fn()) != S_OK; ++i) Sleep(10);
  EXPECT_EQ(hr, S_OK) << "DllCanUnloadNow still answers S_FALSE 5 s after every object was released";
}

// ---- What the sinks received ---------------------------------------------------------------------

struct Received {
  // stream is the index in the presentation descriptor, track the stream identifier that the
  // descriptor carries.
  DWORD stream, track;
  // Both in Media Foundation's units of 100 ns, so 10000000 is one second.
  LONGLONG time, duration;
  DWORD size;
  bool key, discontinuity;
  DWORD crc;
  int phase;  // which stretch of playing it came in (the pause test)
};

// Collects the samples of all grabbers in the order they arrive. The grabbers add from the
// platform's threads while the test thread changes the phase or reads, so each access to the list
// and the phase takes the lock.
class Recording {
 public:
  // The phase in the argument is ignored: the one current at this moment replaces it. Whoever
  // copies samples from another Recording must therefore call SetPhase before each Add.
  void Add(Received r) {
    std::lock_guard<std::mutex> guard(m_lock);
    r.phase = m_phase;
    m_samples.push_back(r);
  }
  void SetPhase(int phase) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_phase = phase;
  }
  // Returns a copy, so callers can go through it without holding up the sinks.
  std::vector<Received> Samples() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_samples;
  }
  // One row for each sample in order of arrival; the phase is not written. False when the file
  // cannot be opened or a write has failed by the time of the return.
  bool WriteCsv(const std::wstring& path) {
    // Binary mode keeps each line end a single \n, where text mode on Windows would write \r\n.
    std::ofstream out(Narrow(path), std::ios::binary);
    if (!out) return false;
    out << "stream,track,time,duration,size,key,discontinuity,crc32\n";
    // Eight hexadecimal digits and the terminating zero.
    char crc[9];
    for (const Received& r : Samples()) {
      std::snprintf(crc, sizeof crc, "%08lx", static_cast<unsigned long>(r.crc));
      out << r.stream << ',' << r.track << ',' << r.time << ',' << r.duration << ',' << r.size << ','
          << (r.key ? 1 : 0) << ',' << (r.discontinuity ? 1 : 0) << ',' << crc << '\n';
    }
    return static_cast<bool>(out);
  }

 private:
  std::mutex m_lock;
  std::vector<Received> m_samples;
  // 0 is the stretch before the first pause.
  int m_phase = 0;
};

// The sink callback of one stream.
class GrabberCallback final : public IMFSampleGrabberSinkCallback2 {
 public:
  // Keeps only a reference to the recording, which must therefore outlive the session that calls
  // this object.
  GrabberCallback(Recording& recording, DWORD stream, DWORD track)
      : m_recording(recording), m_stream(stream), m_track(track) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // The four interfaces form one line of inheritance, so the same pointer serves for each of
    // them. Answering to the extended one is what offers the sink the call that brings the
    // sample's attributes.
    if (riid == IID_IUnknown || riid == IID_IMFClockStateSink || riid == IID_IMFSampleGrabberSinkCallback ||
        riid == kIID_IMFSampleGrabberSinkCallback2) {
      *ppv = static_cast<IMFSampleGrabberSinkCallback2*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_cRef); }
  STDMETHODIMP_(ULONG) Release() override {
    // The result of the decrement is kept in a local because m_cRef no longer exists after the
    // delete.
    LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0) delete this;
    return n;
  }
  // The clock notifications need no action: the test thread marks the stretches of playing itself
  // through Recording::SetPhase.
  STDMETHODIMP OnClockStart(MFTIME, LONGLONG) override { return S_OK; }
  STDMETHODIMP OnClockStop(MFTIME) override { return S_OK; }
  STDMETHODIMP OnClockPause(MFTIME) override { return S_OK; }
  STDMETHODIMP OnClockRestart(MFTIME) override { return S_OK; }
  STDMETHODIMP OnClockSetRate(MFTIME, float) override { return S_OK; }
  STDMETHODIMP OnSetPresentationClock(IMFPresentationClock*) override { return S_OK; }
  STDMETHODIMP OnShutdown() override { return S_OK; }
  STDMETHODIMP OnProcessSample(REFGUID major, DWORD flags, LONGLONG time, LONGLONG duration, const BYTE* buffer,
                               DWORD size) override {
    // This call brings no attributes, so a sample that arrives this way is recorded as neither key
    // nor discontinuity.
    return OnProcessSampleEx(major, flags, time, duration, buffer, size, nullptr);
  }
  STDMETHODIMP OnProcessSampleEx(REFGUID, DWORD, LONGLONG time, LONGLONG duration, const BYTE* buffer, DWORD size,
                                 IMFAttributes* attributes) override {
    // The checksum is taken during the call, so nothing refers to the sink's buffer afterwards.
    // The final 0 is only a placeholder, since Add sets the phase.
    Received r{m_stream, m_track, time, duration, size, false, false, Crc32(buffer, size), 0};
    UINT32 value = 0;
    // An absent attribute leaves the flag false. The two queries can share value because it is
    // read only after a query that succeeded.
    if (attributes && SUCCEEDED(attributes->GetUINT32(MFSampleExtension_CleanPoint, &value))) r.key = value != 0;
    if (attributes && SUCCEEDED(attributes->GetUINT32(MFSampleExtension_Discontinuity, &value)))
      r.discontinuity = value != 0;
    m_recording.Add(r);
    return S_OK;
  }

 private:
  // Private, so the object can live only on the heap and end only through Release.
  ~GrabberCallback() = default;
  // Starts at 1, the reference of whoever creates the object; Build hands that one to Attach.
  LONG m_cRef = 1;
  Recording& m_recording;
  DWORD m_stream, m_track;
};

// ---- A session over one source ------------------------------------------------------------------

// The next session event of the given type (others are skipped, failures end the wait); false
// when it did not come within the time.
HRESULT WaitFor(IMFMediaSession* session, MediaEventType wanted, DWORD timeoutMs = 60000) {
  const DWORD start = GetTickCount();
  // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to
  // 0x00000100 it gives 0x200, which is 512 ms.
  while (GetTickCount() - start < timeoutMs) {
    ComPtr<IMFMediaEvent> event;
    // Asks without blocking, since a blocking GetEvent would have no time limit. An empty queue
    // means a 5 ms sleep and another try.
    HRESULT hr = session->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event);
    if (hr == MF_E_NO_EVENTS_AVAILABLE) {
      Sleep(5);
      continue;
    }
    if (FAILED(hr)) return hr;
    MediaEventType type = MEUnknown;
    HRESULT status = S_OK;
    event->GetType(&type);
    event->GetStatus(&status);
    // Checked before the type, so the wanted event also ends the wait as a failure when it carries
    // a failed status. This is how errors of the session's asynchronous calls reach the caller.
    if (FAILED(status)) {
      std::printf("session: event %lu failed: 0x%08lX\n", static_cast<unsigned long>(type),
                  static_cast<unsigned long>(status));
      return status;
    }
    if (type == MEError) return E_FAIL;
    if (type == wanted) return S_OK;
  }
  return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
}

// The caller fills source through CreateSource, then calls Build, Start and End in this order. The
// destructor calls End too, so a test that returns early at a failed ASSERT still shuts down, and
// does so before recording, which the callbacks refer to, is destroyed.
struct SessionRun {
  ComPtr<IMFMediaSource> source;
  ComPtr<IMFMediaSession> session;
  Recording recording;

  // A topology from every stream of the source (`only` kAll) or from the one at index `only`
  // into sample grabbers that take the stream's own type.
  static constexpr int kAll = -1;
  // Each chosen stream gets a source node connected straight to an output node of its own. An
  // early return may leave things half built; End copes with that because it checks session and
  // source before using them.
  HRESULT Build(int only, bool ignoreClock) {
    ComPtr<IMFPresentationDescriptor> pd;
    HRESULT hr = source->CreatePresentationDescriptor(&pd);
    if (FAILED(hr)) return hr;
    ComPtr<IMFTopology> topology;
    if (FAILED(hr = MFCreateTopology(&topology))) return hr;
    DWORD count = 0;
    pd->GetStreamDescriptorCount(&count);
    for (DWORD i = 0; i < count; ++i) {
      BOOL selected = FALSE;
      ComPtr<IMFStreamDescriptor> sd;
      if (FAILED(hr = pd->GetStreamDescriptorByIndex(i, &selected, &sd))) return hr;
      // kAll is tested first, so -1 is never converted to DWORD. With `only` 1, stream 0 is
      // deselected and skipped, and stream 1 gets its branch.
      if (only != kAll && static_cast<DWORD>(only) != i) {
        pd->DeselectStream(i);
        continue;
      }
      pd->SelectStream(i);
      DWORD track = 0;
      sd->GetStreamIdentifier(&track);
      ComPtr<IMFMediaTypeHandler> handler;
      ComPtr<IMFMediaType> type;
      // The stream's own type goes to the grabber, so source and sink agree and no decoder is
      // needed between them. The recorded sizes and checksums are then those of the samples as the
      // source delivers them.
      if (FAILED(hr = sd->GetMediaTypeHandler(&handler)) || FAILED(hr = handler->GetCurrentMediaType(&type)))
        return hr;
      ComPtr<IMFSampleGrabberSinkCallback> callback;
      callback.Attach(new GrabberCallback(recording, i, track));
      ComPtr<IMFActivate> sink;
      if (FAILED(hr = MFCreateSampleGrabberSinkActivate(type.Get(), callback.Get(), &sink))) return hr;
      // Without the clock, samples pass as fast as the source delivers them; with it, the grabber
      // holds each one until its presentation time.
      if (ignoreClock) sink->SetUINT32(MF_SAMPLEGRABBERSINK_IGNORE_CLOCK, TRUE);

      ComPtr<IMFTopologyNode> from, to;
      if (FAILED(hr = MFCreateTopologyNode(MF_TOPOLOGY_SOURCESTREAM_NODE, &from))) return hr;
      // A source node is described by these three attributes together: the source, the
      // presentation descriptor and the stream descriptor. The descriptor must be the same pd in
      // which the stream was selected.
      from->SetUnknown(MF_TOPONODE_SOURCE, source.Get());
      from->SetUnknown(MF_TOPONODE_PRESENTATION_DESCRIPTOR, pd.Get());
      from->SetUnknown(MF_TOPONODE_STREAM_DESCRIPTOR, sd.Get());
      if (FAILED(hr = MFCreateTopologyNode(MF_TOPOLOGY_OUTPUT_NODE, &to))) return hr;
      // The node holds the activation object; the session creates the sink from it.
      to->SetObject(sink.Get());
      if (FAILED(hr = topology->AddNode(from.Get())) || FAILED(hr = topology->AddNode(to.Get())) ||
          FAILED(hr = from->ConnectOutput(0, to.Get(), 0)))
        return hr;
    }
    if (FAILED(hr = MFCreateMediaSession(nullptr, &session))) return hr;
    if (FAILED(hr = session->SetTopology(0, topology.Get()))) return hr;
    // SetTopology only queues the request. Whether the topology could be used is known when this
    // event arrives.
    return WaitFor(session.Get(), MESessionTopologySet);
  }

  // GUID_NULL means times in 100 ns units, and an empty value means the current position. The same
  // call therefore starts at the beginning the first time and resumes after a pause.
  HRESULT Start() {
    PROPVARIANT empty;
    PropVariantInit(&empty);
    HRESULT hr = session->Start(&GUID_NULL, &empty);
    return SUCCEEDED(hr) ? WaitFor(session.Get(), MESessionStarted) : hr;
  }

  // Closes and shuts everything down, whatever happened before.
  void End() {
    if (session) {
      // Close is asynchronous, so its event is awaited for up to 10 s before the session and then
      // the source are shut down; the session may use the source until it has closed.
      if (SUCCEEDED(session->Close())) WaitFor(session.Get(), MESessionClosed, 10000);
      session->Shutdown();
    }
    if (source) source->Shutdown();
    // Giving up both pointers makes a second End, such as the destructor's, do nothing, and lets
    // go of the source before the unload check.
    session.Reset();
    source.Reset();
  }
  ~SessionRun() { End(); }
};

// Goes through the platform's source resolver, so the handler must be found by its registration.
// With a byte stream the data comes from that stream, and the URL only accompanies it; without one
// the resolver opens the URL.
HRESULT CreateSource(IMFByteStream* byteStream, const std::wstring& url, ComPtr<IMFMediaSource>& source) {
  ComPtr<IMFSourceResolver> resolver;
  HRESULT hr = MFCreateSourceResolver(&resolver);
  if (FAILED(hr)) return hr;
  MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
  ComPtr<IUnknown> object;
  hr = byteStream ? resolver->CreateObjectFromByteStream(byteStream, url.c_str(), MF_RESOLUTION_MEDIASOURCE, nullptr,
                                                         &type, &object)
                  : resolver->CreateObjectFromURL(url.c_str(), MF_RESOLUTION_MEDIASOURCE, nullptr, &type, &object);
  if (FAILED(hr)) return hr;
  return object->QueryInterface(IID_IMFMediaSource, reinterpret_cast<void**>(&source));
}

// Plays a source to MESessionEnded with every stream selected, the clock ignored.
void PlayToTheEnd(IMFByteStream* byteStream, const std::wstring& url, const std::wstring& csv) {
  const std::string label = Narrow(BaseName(csv));
  SessionRun run;
  ASSERT_EQ(CreateSource(byteStream, url, run.source), S_OK);
  ASSERT_EQ(run.Build(SessionRun::kAll, true), S_OK);
  ASSERT_EQ(run.Start(), S_OK);
  ASSERT_EQ(WaitFor(run.session.Get(), MESessionEnded), S_OK);
  // Ended before the list is written, so that no sink adds samples between the CSV and the count
  // printed below.
  run.End();
  ASSERT_TRUE(run.recording.WriteCsv(csv)) << "cannot write " << Narrow(csv);
  std::printf("session: %s: %zu samples to MESessionEnded\n", label.c_str(), run.recording.Samples().size());
}

std::wstring Output(const std::wstring& name) { return Env(L"MKV_SESSION_OUT") + L"\\" + name; }

// ---- Tests ----------------------------------------------------------------------------------------

class Platform : public ::testing::Environment {
 public:
  void SetUp() override {
    // The multithreaded apartment needs no message loop, which this program does not have. S_OK
    // also requires that COM was not yet initialized on this thread, since a repeated call answers
    // S_FALSE.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK);
    const std::wstring dll = Env(L"MKV_SESSION_DLL");
    ASSERT_FALSE(dll.empty()) << "MKV_SESSION_DLL is not set";
    // Must be the same file that COM loads for the registered class. Only then does
    // DllCanUnloadNow answer for the objects the tests create.
    g_module = LoadLibraryW(dll.c_str());
    ASSERT_NE(g_module, nullptr) << "LoadLibrary failed: " << GetLastError();
    ASSERT_FALSE(Env(L"MKV_SESSION_OUT").empty()) << "MKV_SESSION_OUT is not set";
  }
  void TearDown() override {
    MFShutdown();
    CoUninitialize();
  }
};

TEST(MediaSession, PlaysEveryFileToItsEnd) {
  const std::vector<std::wstring> files = Split(Env(L"MKV_SESSION_FILES"), L';');
  ASSERT_FALSE(files.empty()) << "MKV_SESSION_FILES is not set";
  for (const std::wstring& file : files) {
    // C:\in\a.mkv is written to a.mkv.session.csv in the output directory, so two inputs with the
    // same file name would share one list.
    SCOPED_TRACE(Narrow(file));
    PlayToTheEnd(nullptr, file, Output(BaseName(file) + L".session.csv"));
  }
  // Asked once after the last file: an object left behind by any of them makes it fail.
  ExpectUnloadableOnceReleased();
}

// Play, pause, resume, pause, resume and stop with the presentation clock running: each stream
// goes on after each pause where it stopped, never back, never twice. One stream per session:
// Wine 8's session crashes (a work item releases a freed asynchronous result) as soon as two
// sample grabbers follow the clock, with its own MP4 source as with ours; one at a time it plays.
void PlayWithPauses(const std::wstring& file, int streamIndex, Recording& recording) {
  SessionRun run;
  ASSERT_EQ(CreateSource(nullptr, file, run.source), S_OK);
  // Here the clock is not ignored, so samples arrive in real time and the pauses fall in the
  // middle of the stream.
  ASSERT_EQ(run.Build(streamIndex, false), S_OK);
  ASSERT_EQ(run.Start(), S_OK);
  // Two pauses divide the run into three stretches of about 1.2 s each: phase 0 before the first
  // pause, 1 between the two, and 2 from the second resume to the stop.
  for (int phase = 1; phase <= 2; ++phase) {
    Sleep(1200);
    ASSERT_EQ(run.session->Pause(), S_OK);
    ASSERT_EQ(WaitFor(run.session.Get(), MESessionPaused), S_OK);
    // A sample still on its way when the pause completes has this time to arrive and is counted in
    // the stretch it belongs to.
    Sleep(300);
    // Set while the session is paused, before the resume: after Start, the first samples of the
    // new stretch could still get the old number.
    run.recording.SetPhase(phase);
    ASSERT_EQ(run.Start(), S_OK);
  }
  Sleep(1200);
  ASSERT_EQ(run.session->Stop(), S_OK);
  ASSERT_EQ(WaitFor(run.session.Get(), MESessionStopped), S_OK);
  run.End();
  for (const Received& r : run.recording.Samples()) {
    // Add stamps the current phase of the target, so each sample's own phase is set there first.
    recording.SetPhase(r.phase);
    recording.Add(r);
  }
}

TEST(MediaSession, PausesAndResumesGoOnWhereEachStreamStopped) {
  const std::wstring file = Env(L"MKV_SESSION_LONG");
  ASSERT_FALSE(file.empty()) << "MKV_SESSION_LONG is not set";
  Recording recording;
  // Both runs go into one recording, one after the other; the tracks are separated again below.
  for (int stream = 0; stream < 2; ++stream) {
    SCOPED_TRACE(stream);
    PlayWithPauses(file, stream, recording);
  }
  // Written before the checks, so the list is there to look at when one of them fails.
  ASSERT_TRUE(recording.WriteCsv(Output(BaseName(file) + L".pauses.csv")));

  std::map<DWORD, std::vector<Received>> byTrack;
  // Within a track the order of arrival is kept, which the comparison of neighbouring times relies
  // on.
  for (const Received& r : recording.Samples()) byTrack[r.track].push_back(r);
  // A stream that delivered no samples has no entry here, so this also fails when one of the two
  // stayed silent.
  ASSERT_EQ(byTrack.size(), 2u) << "the video and the audio stream";
  for (const auto& [track, samples] : byTrack) {
    SCOPED_TRACE(track);
    int perPhase[3] = {0, 0, 0};
    for (size_t i = 0; i < samples.size(); ++i) {
      // The phases come only from PlayWithPauses and are 0, 1 or 2, so the index stays within the
      // three counters.
      ++perPhase[samples[i].phase];
      // Strictly greater: an equal time would mean that a sample was delivered twice around a
      // pause, a smaller one that the stream went back.
      if (i > 0) { EXPECT_GT(samples[i].time, samples[i - 1].time) << "sample " << i << " goes back or repeats"; }
    }
    for (int phase = 0; phase < 3; ++phase) EXPECT_GT(perPhase[phase], 0) << "nothing played in stretch " << phase;
    std::printf("session: pauses: track %lu: %d, %d and %d samples in the three stretches, last at %lld\n",
                static_cast<unsigned long>(track), perPhase[0], perPhase[1], perPhase[2], samples.back().time);
  }
}

// The caller's bytes, not the file the byte stream's origin names.
TEST(MediaSession, AByteStreamOverMemoryPlaysItsOwnData) {
  const std::wstring file = Env(L"MKV_SESSION_MEMORY"), decoy = Env(L"MKV_SESSION_DECOY");
  ASSERT_FALSE(file.empty() || decoy.empty()) << "MKV_SESSION_MEMORY or MKV_SESSION_DECOY is not set";
  std::ifstream in(Narrow(file), std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << Narrow(file);
  // The extra parentheses around the first iterator keep the line from being read as a function
  // declaration.
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ComPtr<IStream> memory;
  // The stream takes its own copy of the bytes. Its size is a UINT, so the input file must be
  // smaller than 4 GiB.
  memory.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
  ASSERT_TRUE(memory);
  ComPtr<IMFByteStream> byteStream;
  ASSERT_EQ(MFCreateMFByteStreamOnStream(memory.Get(), &byteStream), S_OK);
  ComPtr<IMFAttributes> attributes;
  ASSERT_EQ(byteStream->QueryInterface(IID_IMFAttributes, reinterpret_cast<void**>(&attributes)), S_OK);
  // Set before the open, so that a source which followed the name instead of the stream would find
  // the decoy.
  ASSERT_EQ(attributes->SetString(MF_BYTESTREAM_ORIGIN_NAME, decoy.c_str()), S_OK);
  // The decoy is given as the URL too. If its data were played, the list would not match the
  // oracle of MKV_SESSION_MEMORY.
  PlayToTheEnd(byteStream.Get(), decoy, Output(L"memory.session.csv"));
}

// An IStream over memory whose reads wait until it is let go: the open cannot end before the
// cancel, whatever the machine's speed.
class HeldStream final : public IStream {
 public:
  // A manual-reset event that starts unset: once set it stays set, so one Release_ lets through
  // the waiting read and all later ones.
  explicit HeldStream(IStream* inner) : m_inner(inner), m_go(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  // Opens the gate for the reads and has nothing to do with the reference count, which is the
  // business of Release.
  void Release_() { SetEvent(m_go); }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream) {
      *ppv = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_cRef); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* read) override {
    // Waits for 30 s at most and then reads anyway, so a test that fails before Release_ does not
    // leave a thread waiting forever.
    WaitForSingleObject(m_go, 30000);
    return m_inner->Read(pv, cb, read);
  }
  // Only Read is held back; this and the calls below go straight to the inner stream.
  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* written) override { return m_inner->Write(pv, cb, written); }
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    return m_inner->Seek(move, origin, position);
  }
  STDMETHODIMP SetSize(ULARGE_INTEGER size) override { return m_inner->SetSize(size); }
  STDMETHODIMP CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    return m_inner->CopyTo(to, cb, read, written);
  }
  STDMETHODIMP Commit(DWORD flags) override { return m_inner->Commit(flags); }
  STDMETHODIMP Revert() override { return m_inner->Revert(); }
  STDMETHODIMP LockRegion(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD t) override { return m_inner->LockRegion(o, cb, t); }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD t) override {
    return m_inner->UnlockRegion(o, cb, t);
  }
  STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override { return m_inner->Stat(stat, flags); }
  STDMETHODIMP Clone(IStream** clone) override { return m_inner->Clone(clone); }

 private:
  ~HeldStream() { CloseHandle(m_go); }
  LONG m_cRef = 1;
  ComPtr<IStream> m_inner;
  HANDLE m_go;
};

// Ends the open when the handler reports back, keeps the result and wakes the test. The test may
// read ended and type only after Wait has returned true, since Invoke writes them on another
// thread.
class EndRecorder final : public IMFAsyncCallback {
 public:
  explicit EndRecorder(IMFByteStreamHandler* handler) : m_handler(handler), m_done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  HRESULT ended = E_PENDING;
  // Starts as the value a successful open would give, so finding MF_OBJECT_INVALID later proves
  // that EndCreateObject wrote it.
  MF_OBJECT_TYPE type = MF_OBJECT_MEDIASOURCE;
  bool Wait(DWORD ms) { return WaitForSingleObject(m_done, ms) == WAIT_OBJECT_0; }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMFAsyncCallback) {
      *ppv = static_cast<IMFAsyncCallback*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_cRef); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0) delete this;
    return n;
  }
  // With E_NOTIMPL the platform uses its defaults for the callback, the standard work queue among
  // them.
  STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(IMFAsyncResult* result) override {
    ComPtr<IUnknown> object;
    ended = m_handler->EndCreateObject(result, &type, &object);
    // Should the open have succeeded in spite of the cancel, the source is shut down here, so that
    // it cannot keep the DLL in use and blur the real failure.
    if (object) {
      ComPtr<IMFMediaSource> source;
      if (SUCCEEDED(object->QueryInterface(IID_IMFMediaSource, reinterpret_cast<void**>(&source)))) source->Shutdown();
    }
    // Comes last, after both results are written and the object is shut down, because the waiting
    // test reads them as soon as it wakes.
    SetEvent(m_done);
    return S_OK;
  }

 private:
  ~EndRecorder() { CloseHandle(m_done); }
  LONG m_cRef = 1;
  IMFByteStreamHandler* m_handler;  // outlives the callback's use
  HANDLE m_done;
};

TEST(ByteStreamHandler, ACancelledOpenEndsCancelledAndLeavesNothing) {
  const std::wstring file = Env(L"MKV_SESSION_CANCEL");
  ASSERT_FALSE(file.empty()) << "MKV_SESSION_CANCEL is not set";
  std::ifstream in(Narrow(file), std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << Narrow(file);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  {
    ComPtr<IStream> memory;
    memory.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
    ASSERT_TRUE(memory);
    ComPtr<HeldStream> held;
    held.Attach(new HeldStream(memory.Get()));
    ComPtr<IMFByteStream> byteStream;
    ASSERT_EQ(MFCreateMFByteStreamOnStream(held.Get(), &byteStream), S_OK);
    ComPtr<IMFByteStreamHandler> handler;
    // Creates the handler directly by its registered class, because the test needs the handler's
    // own begin, cancel and end calls, which the resolver would hide.
    ASSERT_EQ(CoCreateInstance(kHandlerClass, nullptr, CLSCTX_INPROC_SERVER, IID_IMFByteStreamHandler,
                               reinterpret_cast<void**>(&handler)),
              S_OK);
    // Declared after handler and so destroyed before it, which suits the plain pointer the
    // recorder keeps.
    ComPtr<EndRecorder> callback;
    callback.Attach(new EndRecorder(handler.Get()));
    ComPtr<IUnknown> cookie;
    // The cookie identifies this open and is what CancelObjectCreation takes below.
    ASSERT_EQ(handler->BeginCreateObject(byteStream.Get(), file.c_str(), MF_RESOLUTION_MEDIASOURCE, nullptr, &cookie,
                                         callback.Get(), nullptr),
              S_OK);
    ASSERT_TRUE(cookie);
    // The reads are still held, so an open running in the background cannot have ended yet. Had it
    // run inside BeginCreateObject, the callback would already have been called.
    EXPECT_FALSE(callback->Wait(100)) << "BeginCreateObject waited for the open";
    // Cancelled before the reads are let go. In the opposite order a fast machine could finish the
    // open first, and the result would depend on timing.
    EXPECT_EQ(handler->CancelObjectCreation(cookie.Get()), S_OK);
    held->Release_();
    ASSERT_TRUE(callback->Wait(30000));
    // A cancelled open still calls back exactly like a finished one; the cancel shows only in the
    // result of EndCreateObject.
    EXPECT_EQ(callback->ended, MF_E_OPERATION_CANCELLED);
    EXPECT_EQ(callback->type, MF_OBJECT_INVALID);
  }
  // Stands outside the block, where the handler, the cookie, the callback and both streams have
  // been released.
  ExpectUnloadableOnceReleased();
}

}  // namespace

// The environment must be registered before RUN_ALL_TESTS, which calls its SetUp ahead of the
// first test. GoogleTest owns the object and deletes it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Platform);
  // Not zero when a test failed, which is how the calling script can tell.
  return RUN_ALL_TESTS();
}
