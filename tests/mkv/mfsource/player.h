// A player-like driver for tests: it opens a file through the byte stream handler, selects every
// stream, starts the source and pulls samples from every stream the way a pipeline does (one
// request outstanding per stream, a new one after each sample) until the end of the
// presentation, then shuts the source down. It records every sample and event it saw.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "mkv/mfsource/mkvbytestreamhandler.h"
#include "mkv/mfsource/source_fixture.h"
#include "support/corpus.h"

namespace source_test {

struct PlayedSample {
  LONGLONG time = 0;
  LONGLONG duration = 0;
  UINT32 cleanPoint = 0;
  UINT32 discontinuity = 0;
  DWORD size = 0;
  uint32_t crc32 = 0;
  std::vector<uint8_t> head;  // the first bytes
};

struct PlayResult {
  HRESULT openResult = E_FAIL;
  std::map<DWORD, std::vector<PlayedSample>> tracks;  // by stream identifier (track number)
  std::map<DWORD, int> endOfStreamCount;
  int endOfPresentationCount = 0;
  std::vector<HRESULT> errors;
  bool timedOut = false;
};

// Creates a source through the handler, as the source resolver does, and waits for its completion.
inline HRESULT CreateSourceThroughHandler(IMFByteStream* byteStream, LPCWSTR url, ComPtr<IMFMediaSource>& source) {
  ComPtr<IMFByteStreamHandler> handler;
  HRESULT hr = CreateHandler(nullptr, IID_IMFByteStreamHandler, reinterpret_cast<void**>(&handler));
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> created;
  MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
  HRESULT endResult = E_FAIL;
  auto callback = mf_test::RecordingCallback::Create(
      [&](IMFAsyncResult* result) { endResult = handler->EndCreateObject(result, &type, &created); });
  hr =
      handler->BeginCreateObject(byteStream, url, MF_RESOLUTION_MEDIASOURCE, nullptr, nullptr, callback.Get(), nullptr);
  if (FAILED(hr)) return hr;
  if (!callback->WaitFor(1)) return E_FAIL;
  if (FAILED(endResult)) return endResult;
  if (type != MF_OBJECT_MEDIASOURCE) return E_UNEXPECTED;
  return created->QueryInterface(IID_IMFMediaSource, reinterpret_cast<void**>(&source));
}

// Pulls every selected stream of a started source to its end. `source` has been started with
// every stream selected; streams are learnt from MENewStream / MEUpdatedStream.
inline void PullToEnd(IMFMediaSource* source, PlayResult& played,
                      std::chrono::seconds timeout = std::chrono::seconds(120)) {
  struct Pulled {
    ComPtr<IMFMediaStream> stream;
    DWORD id = 0;
    bool ended = false;
  };
  std::vector<Pulled> streams;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (played.endOfPresentationCount == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      played.timedOut = true;
      return;
    }
    bool progressed = false;
    for (ComPtr<IMFMediaEvent> event; SUCCEEDED(source->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event));) {
      progressed = true;
      MediaEventType type = MEUnknown;
      HRESULT status = S_OK;
      event->GetType(&type);
      event->GetStatus(&status);
      if (FAILED(status)) played.errors.push_back(status);
      if (type == MENewStream || type == MEUpdatedStream) {
        Pulled p;
        p.stream = mf_test::StreamOfEvent(event.Get());
        if (p.stream) {
          p.id = StreamId(p.stream.Get());
          streams.push_back(p);
        }
      } else if (type == MEEndOfPresentation) {
        ++played.endOfPresentationCount;
      }
    }
    for (Pulled& p : streams) {
      for (ComPtr<IMFMediaEvent> event; SUCCEEDED(p.stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event));) {
        progressed = true;
        MediaEventType type = MEUnknown;
        event->GetType(&type);
        if (type == MEStreamStarted || type == MEStreamSeeked) {
          p.stream->RequestSample(nullptr);
        } else if (type == MEEndOfStream) {
          p.ended = true;
          ++played.endOfStreamCount[p.id];
        } else if (type == MEMediaSample) {
          PROPVARIANT value;
          PropVariantInit(&value);
          event->GetValue(&value);
          ComPtr<IMFSample> sample;
          if (value.vt == VT_UNKNOWN && value.punkVal)
            value.punkVal->QueryInterface(IID_IMFSample, reinterpret_cast<void**>(&sample));
          PropVariantClear(&value);
          if (sample) {
            PlayedSample s;
            sample->GetSampleTime(&s.time);
            sample->GetSampleDuration(&s.duration);
            sample->GetUINT32(MFSampleExtension_CleanPoint, &s.cleanPoint);
            sample->GetUINT32(MFSampleExtension_Discontinuity, &s.discontinuity);
            ComPtr<IMFMediaBuffer> buffer;
            if (SUCCEEDED(sample->ConvertToContiguousBuffer(&buffer))) {
              BYTE* data = nullptr;
              DWORD length = 0;
              if (SUCCEEDED(buffer->Lock(&data, nullptr, &length))) {
                s.size = length;
                s.crc32 = corpus::Crc32(data, length);
                s.head.assign(data, data + (length < 8 ? length : 8));
                buffer->Unlock();
              }
            }
            played.tracks[p.id].push_back(std::move(s));
          }
          p.stream->RequestSample(nullptr);
        }
      }
    }
    if (!progressed) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Opens `path` through the handler, plays every stream from the start and shuts the source down.
inline PlayResult PlayFile(const std::string& path) {
  PlayResult played;
  ComPtr<IMFByteStream> byteStream = OpenByteStream(path);
  ComPtr<IMFMediaSource> source;
  played.openResult = CreateSourceThroughHandler(byteStream.Get(), WidePath(path).c_str(), source);
  if (FAILED(played.openResult)) return played;
  ComPtr<IMFPresentationDescriptor> pd = SelectAll(source.Get());
  PROPVARIANT start = I8(0);
  HRESULT hr = source->Start(pd.Get(), nullptr, &start);
  if (FAILED(hr)) {
    played.errors.push_back(hr);
  } else {
    PullToEnd(source.Get(), played);
  }
  source->Shutdown();
  return played;
}

}  // namespace source_test
