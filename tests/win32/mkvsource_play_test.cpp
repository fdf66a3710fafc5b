// The media source on Windows (under Wine in our runs): a built file opened through the byte
// stream handler over the platform's own file byte stream, and played to its end with every
// stream selected, directly and through the DLL's class object. The platform's MFInitMediaTypeFromAMMediaType converts
// what it can (Wine 8 only FORMAT_VideoInfo); the source builds the other types itself, so every stream is offered.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "mkv/mfsource/mkvbytestreamhandler.h"
#include "mkv/mkvsourceguids.h"
#include "support/ebml_builder.h"
#include "support/mf_helpers.h"
#include "support/mkv_ids.h"
#include "support/temp_dir.h"

// The Source Reader's declarations, after the platform headers they build on.
#include <mfreadwrite.h>

namespace {

using mf_test::ComPtr;
using namespace ebml_test;

// Video VP8 (track 1), AC-3 (track 2) and UTF-8 text (track 3); 10 frames of each, the video
// frames after the first not key frames.
Bytes TestFile() {
  std::vector<Bytes> blocks;
  for (int i = 0; i < 10; ++i)
    for (uint64_t track = 1; track <= 3; ++track) {
      const bool key = track != 1 || i == 0;
      blocks.push_back(SimpleBlock({track,
                                    static_cast<int16_t>(i * 40),
                                    key ? kKeyFrame : uint8_t{0},
                                    Lacing::None,
                                    {Bytes(static_cast<size_t>(8 + track), static_cast<uint8_t>(i))}}));
    }
  Bytes tracks = Tracks({VideoTrack(1, "V_VP8", 320, 240, {Uint(ids::DefaultDuration, 40000000)}),
                         AudioTrack(2, "A_AC3", 48000.0, 2), TrackEntry(3, ids::kTrackSubtitle, "S_TEXT/UTF8")});
  return Cat({EbmlHeader("matroska"), Segment({Info(1000000, 400.0), tracks, Cluster(0, blocks)})});
}

class SourcePlayTest : public mf_test::MfTest {};

// Opens the built file through `handler` and plays every stream to the end of the presentation.
void PlayThrough(IMFByteStreamHandler* handler) {
  test_support::TempDir dir;
  const std::string path = dir.Write("play.mkv", TestFile());
  const mf_test::WideString url = mf_test::Wide(path);
  ComPtr<IMFByteStream> byteStream;
  ASSERT_EQ(
      MFCreateFile(MF_ACCESSMODE_READ, MF_OPENMODE_FAIL_IF_NOT_EXIST, MF_FILEFLAGS_NONE, url.c_str(), &byteStream),
      S_OK);

  ComPtr<IUnknown> object;
  MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
  HRESULT endResult = E_FAIL;
  auto callback = mf_test::RecordingCallback::Create(
      [&](IMFAsyncResult* result) { endResult = handler->EndCreateObject(result, &type, &object); });
  ASSERT_EQ(handler->BeginCreateObject(byteStream.Get(), url.c_str(), MF_RESOLUTION_MEDIASOURCE, nullptr, nullptr,
                                       callback.Get(), nullptr),
            S_OK);
  ASSERT_TRUE(callback->WaitFor(1));
  ASSERT_EQ(endResult, S_OK);
  ASSERT_EQ(type, MF_OBJECT_MEDIASOURCE);
  ComPtr<IMFMediaSource> source;
  ASSERT_EQ(object->QueryInterface(IID_IMFMediaSource, reinterpret_cast<void**>(&source)), S_OK);

  ComPtr<IMFPresentationDescriptor> pd;
  ASSERT_EQ(source->CreatePresentationDescriptor(&pd), S_OK);
  DWORD count = 0;
  pd->GetStreamDescriptorCount(&count);
  ASSERT_EQ(count, 3u);  // the audio and text types too, whatever the platform converts
  for (DWORD i = 0; i < count; ++i) pd->SelectStream(i);
  PROPVARIANT start;
  PropVariantInit(&start);
  start.vt = VT_I8;
  start.hVal.QuadPart = 0;
  ASSERT_EQ(source->Start(pd.Get(), nullptr, &start), S_OK);

  std::vector<ComPtr<IMFMediaStream>> streams;
  std::map<DWORD, int> samples;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    bool progressed = false;
    for (ComPtr<IMFMediaEvent> event; SUCCEEDED(source->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event)); event.Reset()) {
      progressed = true;
      MediaEventType met = MEUnknown;
      event->GetType(&met);
      if (met == MEEndOfPresentation) ended = true;
      if (met == MENewStream) {
        ComPtr<IMFMediaStream> stream = mf_test::StreamOfEvent(event.Get());
        if (stream) streams.push_back(stream);
      }
    }
    for (auto& stream : streams) {
      for (ComPtr<IMFMediaEvent> event; SUCCEEDED(stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event)); event.Reset()) {
        progressed = true;
        MediaEventType met = MEUnknown;
        event->GetType(&met);
        if (met == MEStreamStarted) stream->RequestSample(nullptr);
        if (met == MEMediaSample) {
          ComPtr<IMFStreamDescriptor> sd;
          DWORD id = 0;
          stream->GetStreamDescriptor(&sd);
          sd->GetStreamIdentifier(&id);
          ++samples[id];
          stream->RequestSample(nullptr);
        }
      }
    }
    if (!progressed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(samples[1], 10);
  EXPECT_EQ(samples[2], 10);
  EXPECT_EQ(samples[3], 10);
  EXPECT_EQ(source->Shutdown(), S_OK);
}

TEST_F(SourcePlayTest, EveryStreamPlaysThroughTheHandler) {
  ComPtr<IMFByteStreamHandler> handler;
  ASSERT_EQ(CreateHandler(nullptr, IID_IMFByteStreamHandler, reinterpret_cast<void**>(&handler)), S_OK);
  PlayThrough(handler.Get());
}

// The same through the DLL's class object, as the source resolver reaches it; once everything is
// released (the source shut down), the DLL may unload.
TEST_F(SourcePlayTest, ThroughTheDllsClassObjectAndTheDllCanUnloadAfterwards) {
  using DllCanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
  using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  HMODULE module = LoadLibraryA("mkvsource.dll");
  ASSERT_NE(module, nullptr);
  auto canUnloadNow =
      reinterpret_cast<DllCanUnloadNowFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  auto getClassObject =
      reinterpret_cast<DllGetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  ASSERT_TRUE(canUnloadNow && getClassObject);
  {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_MKVByteStreamHandler, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ComPtr<IMFByteStreamHandler> handler;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IMFByteStreamHandler, reinterpret_cast<void**>(&handler)), S_OK);
    PlayThrough(handler.Get());
  }
  // Work items still queued hold the source for a moment.
  HRESULT unload = S_FALSE;
  for (int i = 0; i < 1000 && (unload = canUnloadNow()) != S_OK; ++i) Sleep(5);
  EXPECT_EQ(unload, S_OK);
  FreeLibrary(module);
}

// The platform's own Source Reader pulls every stream of the source to its end: an independent
// pipeline implementation driving the source (reached through LoadLibrary, so the test needs no
// import library of its own).
TEST_F(SourcePlayTest, ThePlatformsSourceReaderReadsEveryStream) {
  using CreateReaderFn = HRESULT(STDAPICALLTYPE*)(IMFMediaSource*, IMFAttributes*, IMFSourceReader**);
  HMODULE readwrite = LoadLibraryA("mfreadwrite.dll");
  ASSERT_NE(readwrite, nullptr);
  auto createReader = reinterpret_cast<CreateReaderFn>(
      reinterpret_cast<void*>(GetProcAddress(readwrite, "MFCreateSourceReaderFromMediaSource")));
  ASSERT_NE(createReader, nullptr);

  test_support::TempDir dir;
  const std::string path = dir.Write("read.mkv", TestFile());
  const mf_test::WideString url = mf_test::Wide(path);
  ComPtr<IMFByteStream> byteStream;
  ASSERT_EQ(
      MFCreateFile(MF_ACCESSMODE_READ, MF_OPENMODE_FAIL_IF_NOT_EXIST, MF_FILEFLAGS_NONE, url.c_str(), &byteStream),
      S_OK);
  ComPtr<IMFByteStreamHandler> handler;
  ASSERT_EQ(CreateHandler(nullptr, IID_IMFByteStreamHandler, reinterpret_cast<void**>(&handler)), S_OK);
  ComPtr<IUnknown> object;
  MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
  auto callback = mf_test::RecordingCallback::Create(
      [&](IMFAsyncResult* result) { handler->EndCreateObject(result, &type, &object); });
  ASSERT_EQ(handler->BeginCreateObject(byteStream.Get(), url.c_str(), MF_RESOLUTION_MEDIASOURCE, nullptr, nullptr,
                                       callback.Get(), nullptr),
            S_OK);
  ASSERT_TRUE(callback->WaitFor(1));
  ComPtr<IMFMediaSource> source;
  ASSERT_TRUE(object);
  ASSERT_EQ(object->QueryInterface(IID_IMFMediaSource, reinterpret_cast<void**>(&source)), S_OK);

  {
    ComPtr<IMFSourceReader> reader;
    ASSERT_EQ(createReader(source.Get(), nullptr, &reader), S_OK);
    for (DWORD i = 0; i < 3; ++i) reader->SetStreamSelection(i, TRUE);
    // Wine's Source Reader may start the source a second time at 0 before it has seen the first
    // start complete, which hands the leading samples over twice; what counts is that every
    // sample of each stream arrives, so samples are counted by their times.
    std::map<DWORD, std::set<LONGLONG>> samples;
    int ended = 0;
    for (int reads = 0; ended < 3 && reads < 1000; ++reads) {
      DWORD streamIndex = 0, flags = 0;
      LONGLONG time = 0;
      ComPtr<IMFSample> sample;
      ASSERT_EQ(reader->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, &streamIndex, &flags, &time, &sample), S_OK);
      if (sample) samples[streamIndex].insert(time);
      if (flags & MF_SOURCE_READERF_ENDOFSTREAM) ++ended;
      ASSERT_FALSE(flags & MF_SOURCE_READERF_ERROR);
    }
    EXPECT_EQ(ended, 3);
    EXPECT_EQ(samples[0].size(), 10u);
    EXPECT_EQ(samples[1].size(), 10u);
    EXPECT_EQ(samples[2].size(), 10u);
  }
  source->Shutdown();
  FreeLibrary(readwrite);
}

}  // namespace
