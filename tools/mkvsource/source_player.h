// The player over IMFMediaSource: presentation descriptor, stream selection, Start, the events of
// the source and every stream, RequestSample per stream (while playing, a few outstanding and a
// new one after each sample, as a pipeline that buffers ahead does), seeks, Stop and Shutdown.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "event_pump.h"
#include "platform/com_ptr.h"
#include "player.h"

namespace mkvtool {

class SourcePlayer final : public Player {
 public:
  SourcePlayer(platform::ComPtr<IMFMediaSource> source, std::string createdBy);
  ~SourcePlayer() override;

  std::string CreatedBy() const override { return m_createdBy; }
  HRESULT Describe(MediaDescription& description) override;
  HRESULT Play(const PlayRequest& request, SampleSink& sink) override;
  HRESULT Seek(LONGLONG target, SeekOutcome& outcome) override;
  HRESULT Close() override;

  // How long the player waits for the source's next event before it gives up.
  static constexpr std::chrono::seconds kEventTimeout{30};
  // Requests kept outstanding per stream while playing, as a pipeline that buffers ahead does:
  // the source and the player then work side by side instead of waiting on each other for every
  // sample. A seek asks for one sample per stream.
  static constexpr int kRequestsAhead = 4;

 private:
  struct Stream {
    platform::ComPtr<IMFMediaStream> stream;
    DWORD index = 0, track = 0;
    bool ended = false;
  };

  HRESULT Select(const std::vector<unsigned>& streams);
  HRESULT StartAt(LONGLONG position);
  // Waits for the next event; ERROR_TIMEOUT when none comes in time.
  HRESULT NextEvent(PumpedEvent& event);
  // Handles the source's MENewStream / MEUpdatedStream; `stream` is the stream's entry.
  HRESULT OnStreamAnnounced(const PumpedEvent& event, Stream*& stream);
  // Reads the sample of a stream's MEMediaSample event into a record of that stream.
  static HRESULT RecordOf(const PumpedEvent& event, const Stream& stream, SampleRecord& record,
                          bool checksum = true);

  platform::ComPtr<IMFMediaSource> m_source;
  std::string m_createdBy;
  platform::ComPtr<IMFPresentationDescriptor> m_pd;
  std::map<DWORD, DWORD> m_indexOfTrack;  // stream identifier -> index in the descriptor
  EventPump m_pump;
  size_t m_sourceGenerator = 0;
  std::map<size_t, Stream> m_streams;  // by generator number
  bool m_listening = false;
  bool m_closed = false;
};

}  // namespace mkvtool
