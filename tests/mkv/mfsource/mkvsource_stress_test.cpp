// A playing source driven from several threads at once: Start (from the start and seeks), Pause,
// Stop, RequestSample and the event readers run concurrently, and Shutdown lands in the middle.
// Nothing may race (the TSan preset), deadlock (the test ends), crash or leak (the module count
// returns to where it was).
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "mkv/mfsource/player.h"
#include "mkv/mfsource/source_fixture.h"

namespace source_test {
namespace {

class SourceStressTest : public mf_test::MfTest {};

TEST_F(SourceStressTest, ControlCallsFromSeveralThreadsOnAPlayingSource) {
  test_support::TempDir dir;
  const std::string path =
      dir.Write("stress.mkv", BuildFile({{1, TrackSpec::Video}, {2, TrackSpec::Audio}, {3, TrackSpec::Subtitle}}, 6));
  const LONG before = ObjectCount();
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    ComPtr<IMFMediaSource> source;
    ComPtr<IMFByteStream> byteStream = OpenByteStream(path);
    ASSERT_EQ(CreateSourceThroughHandler(byteStream.Get(), WidePath(path).c_str(), source), S_OK);
    ComPtr<IMFPresentationDescriptor> pd = SelectAll(source.Get());
    PROPVARIANT zero = I8(0);
    ASSERT_EQ(source->Start(pd.Get(), nullptr, &zero), S_OK);

    std::atomic<bool> stop{false};
    std::atomic<int> samples{0};
    std::vector<std::thread> threads;

    // The source's events: learn the streams; every stream gets a reader that requests samples.
    std::mutex streamsLock;
    std::vector<ComPtr<IMFMediaStream>> streams;
    threads.emplace_back([&] {
      while (!stop) {
        ComPtr<IMFMediaEvent> event;
        HRESULT hr = source->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event);
        if (hr == MF_E_SHUTDOWN) break;
        if (FAILED(hr)) {
          std::this_thread::yield();
          continue;
        }
        MediaEventType type = MEUnknown;
        event->GetType(&type);
        if (type == MENewStream) {
          ComPtr<IMFMediaStream> stream = mf_test::StreamOfEvent(event.Get());
          std::lock_guard guard(streamsLock);
          if (stream) streams.push_back(stream);
        }
      }
    });
    threads.emplace_back([&] {
      while (!stop) {
        std::vector<ComPtr<IMFMediaStream>> copy;
        {
          std::lock_guard guard(streamsLock);
          copy = streams;
        }
        for (auto& stream : copy) {
          ComPtr<IMFMediaEvent> event;
          while (SUCCEEDED(stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event))) {
            MediaEventType type = MEUnknown;
            event->GetType(&type);
            if (type == MEMediaSample) ++samples;
            event.Reset();
          }
          stream->RequestSample(nullptr);
        }
        std::this_thread::yield();
      }
    });
    // Control threads: starts, seeks, pauses and stops in random order.
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 random(round * 7 + t);
        while (!stop) {
          PROPVARIANT position = random() % 4 == 0 ? Empty() : I8(static_cast<LONGLONG>(random() % 60) * 1000000);
          switch (random() % 4) {
            case 0:
              source->Start(pd.Get(), nullptr, &position);
              break;
            case 1:
              source->Pause();
              break;
            case 2:
              source->Stop();
              break;
            default: {
              ComPtr<IMFRateControl> rates;
              float rate = 0;
              if (SUCCEEDED(source->QueryInterface(IID_IMFRateControl, reinterpret_cast<void**>(&rates))))
                rates->GetRate(nullptr, &rate);
              DWORD characteristics = 0;
              source->GetCharacteristics(&characteristics);
              break;
            }
          }
          std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
        }
      });
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(source->Shutdown(), S_OK);  // while everything still runs
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    for (auto& thread : threads) thread.join();
    EXPECT_GT(samples.load(), 0);
    for (auto& stream : streams) EXPECT_EQ(stream->RequestSample(nullptr), MF_E_SHUTDOWN);
  }
  for (int i = 0; i < 2000 && ObjectCount() != before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ObjectCount(), before);
}

}  // namespace
}  // namespace source_test
