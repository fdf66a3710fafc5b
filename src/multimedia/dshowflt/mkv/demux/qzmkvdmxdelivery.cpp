// Sample delivery: the frames of the output's track become Media Foundation samples, one memory
// buffer each, handed to the track's stream through the owner's delivery entry points.
//
// Sample times are on the file's own timeline (block time less the file's start time), also after
// a seek: pipelines compare them with a presentation clock that starts at the position the source
// reports, and readers step from the restart key frame to the requested position by these times.
#include <algorithm>
#include <cstring>
#include <memory>

#include "common/diag/trace.h"
#include "mkv/demux/mkvtimesum.h"
#include "mkv/demux/qzmkvdmxcore.h"
#include "mkv/demux/qzmkvdmxoutputpin.h"
#include "platform/com_ptr.h"

namespace {

HRESULT SetSampleFlags(IMFSample* sample, UINT32 cleanPoint, UINT32 discontinuity) {
  HRESULT hr = sample->SetUINT32(MFSampleExtension_Discontinuity, discontinuity);
  if (SUCCEEDED(hr)) hr = sample->SetUINT32(MFSampleExtension_CleanPoint, cleanPoint);
  return hr;
}

}  // namespace

// The buffer is sized to the frame: never smaller, so no frame is ever cut (the codec's buffer
// size can be 0, for video without a pixel size, or smaller than a large frame), and memory
// follows the data.
template <class Fill>
HRESULT CQzMkvDmxOutputPin::BuildSample(size_t count, const Fill& fill, const char* caller, IMFSample** result) {
  *result = nullptr;
  if (count > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  const DWORD capacity = static_cast<DWORD>(std::max<size_t>(count, 1));

  // A buffer that cannot be had fails the output at once: the request runs with the source's lock
  // held, so waiting for memory there would stall every stream and every call on the source.
  // The stream ends with the failure reported, as for any other error.
  if (core->Owner() && core->Owner()->IsStopped()) return S_FALSE;
  platform::ComPtr<IMFMediaBuffer> buffer;
  HRESULT hr = createBuffer(capacity, &buffer);
  if (FAILED(hr) || !buffer) {
    Trace("\nCQzMkvDmxOutputPin::%s: MFCreateMemoryBuffer failed: 0x%08X", caller, static_cast<unsigned>(hr));
    return E_OUTOFMEMORY;
  }

  BYTE* target = nullptr;
  DWORD maxLength = 0;
  hr = buffer->Lock(&target, &maxLength, nullptr);
  if (FAILED(hr)) return hr;
  if (maxLength < count) {  // never write past what the buffer holds
    buffer->Unlock();
    return E_OUTOFMEMORY;
  }
  size_t written = 0;
  hr = count ? fill(std::span<BYTE>(target, count), written) : S_OK;
  const HRESULT unlocked = buffer->Unlock();
  if (hr != S_OK) return hr;
  if (FAILED(unlocked)) return unlocked;
  if (written > count) return E_UNEXPECTED;

  platform::ComPtr<IMFSample> sample;
  hr = MFCreateSample(&sample);
  if (FAILED(hr) || !sample) {
    Trace("\nCQzMkvDmxOutputPin::%s: MFCreateSample failed: 0x%08X", caller, static_cast<unsigned>(hr));
    return E_UNEXPECTED;
  }
  // A sample without its buffer is never handed over.
  hr = buffer->SetCurrentLength(static_cast<DWORD>(written));
  if (SUCCEEDED(hr)) hr = sample->AddBuffer(buffer.Get());
  if (FAILED(hr)) return hr;
  *result = sample.Detach();
  return S_OK;
}

HRESULT CQzMkvDmxOutputPin::BuildSample(const mftypes::SampleLayout& layout, std::span<const BYTE> bytes,
                                        bool keyFrame, const char* caller, IMFSample** result) {
  return BuildSample(
      mftypes::LaidOutSize(layout, bytes, keyFrame),
      [&](std::span<BYTE> target, size_t& written) {
        mftypes::LayOut(layout, bytes, keyFrame, target.data());
        written = target.size();
        return S_OK;
      },
      caller, result);
}

bool CQzMkvDmxOutputPin::ReadsFramesIntoSamples() const {
  if (!track || NeedsMajorSync() || (kind == kOutputVideo && keysFromBitstream)) return false;  // tested first
  if (!mftypes::LaysOutInPlace(sampleLayout)) return false;  // rewritten while copied
  for (const CMkvContentEncoding& encoding : track->ContentEncodings)
    if (encoding.ContentEncodingScope.value & kMkvScopeFrames) return false;  // undone first
  return true;
}

HRESULT CQzMkvDmxOutputPin::ReadFrame(const CMkvFrameAt& at, CMkvByteArray& frame) {
  CMkvFile* file = reading.cursor.get();
  if (!file || FAILED(frame.Resize(static_cast<size_t>(at.size)))) return E_OUTOFMEMORY;
  if (at.size == 0) return S_OK;
  file->position = at.position;
  return file->Read(frame.data(), at.size);
}

bool CQzMkvDmxOutputPin::NeedsMajorSync() const {
  return kind == kOutputAudio && track && (track->CodecID.TextEquals("A_TRUEHD") || track->CodecID.TextEquals("A_MLP"));
}

bool CQzMkvDmxOutputPin::IsCleanPoint(const CMkvBlock& block, const CMkvByteArray& frame) const {
  if (NeedsMajorSync()) return IsTrueHdMajorSync(frame.span());
  if (kind != kOutputVideo) return true;  // every other audio frame and every subtitle decodes on its own
  if (!keysFromBitstream) return block.IsKeyFrame();  // a key block holds key frames only
  return keyTest && track && keyTest(frame.span(), *track);
}

HRESULT CQzMkvDmxOutputPin::DeliverBlock() {
  if (reading.FillQueue() == 0) return 1;
  std::unique_ptr<CMkvBlock> block = reading.TakeBlock();
  if (!block) return 1;
  const HRESULT r = DeliverFrames(*block);
  reading.GiveBack(std::move(block));
  return r;
}

HRESULT CQzMkvDmxOutputPin::DeliverFrames(CMkvBlock& taken) {
  MKVSourceDelivery* owner = core->Owner();
  CMkvBlock* block = &taken;

  const CMkvBlockTimes times = reading.TimesOf(*block);
  LONGLONG seekPosition = 0;
  LONGLONG stopPosition = 0;
  bool stopBeforeEnd = false;
  {
    CAutoLock lock(core->positionLock.get());
    // The stop position is the end of the presentation unless a caller moved it before it; a
    // duration that is missing (0) or short must neither end the data early nor hold the
    // current position back (a seek to a position equal to `current` moves nothing).
    stopBeforeEnd = core->stop < core->duration;
    core->readSincePositioned = true;
    core->current = std::max(core->current, times.end);
    if (stopBeforeEnd) core->current = std::min(core->current, core->stop);
    seekPosition = core->start;
    stopPosition = core->stop;
  }
  const LONGLONG frameDuration = times.frameDuration;
  // Video waits for a key frame after a start or seek (a video track whose key frames nothing can
  // tell is delivered from its first frame), TrueHD for a major sync; other audio does not wait.
  const bool waitsForKey = (kind == kOutputVideo && (!keysFromBitstream || keyTest)) || NeedsMajorSync();
  // Audio that needs decoding ahead of the target (Opus: SeekPreRoll) starts that much earlier.
  const LONGLONG wantedFrom = TimeSum(seekPosition, -seekPreRoll);

  // Frames left in place are read here, once: straight into the sample's buffer where nothing
  // needs them first, else into a buffer kept for the next frame.
  const bool inPlace = block->frames.empty();
  const bool intoSample = inPlace && ReadsFramesIntoSamples();
  auto frameInList = block->frames.begin();
  const size_t frameCount = block->FrameCount();
  for (size_t index = 0; index < frameCount; ++index) {
    if (owner && owner->IsStopped()) return 0;
    const LONGLONG t = FrameTime(times.start, frameDuration, index);
    CMkvByteArray* frame = nullptr;
    bool readable = true;
    if (!inPlace) {
      frame = &*frameInList++;
    } else if (!intoSample) {
      // A frame the reader could not deliver is lost: it is skipped, and the failure reported
      // once the block is done.
      frame = &frameBuffer;
      const HRESULT read = ReadFrame(block->framesAt[index], frameBuffer);
      if (read == E_OUTOFMEMORY) return read;
      readable = read == S_OK;
    }
    static const CMkvByteArray kUnread;  // what the clean-point test sees of a frame read later
    const bool clean = readable && IsCleanPoint(*block, frame ? *frame : kUnread);
    // Audio and subtitle frames that end at or before the seek position are not wanted; video
    // frames from the restart key frame on are, so the decoder can rebuild the picture. From the
    // start of the file (position 0) nothing is dropped for its time: frames before the first
    // cluster's time (negative times, such as priming packets) belong to the presentation.
    const bool wantedForTime =
        kind == kOutputVideo || seekPosition <= 0 || TimeSum(t, frameDuration) > wantedFrom;
    // Frames before the first key frame after a start or seek cannot be decoded; TrueHD waits for
    // the first major sync among the frames it wants.
    if (readable && ((clean && (wantedForTime || !NeedsMajorSync())) || !waitsForKey)) discontinuity = 0;
    bool handOver = readable && !discontinuity && wantedForTime;

    // The frame's content encodings undone (stripped headers restored, zlib inflated); a frame
    // that does not decode is damaged and skipped.
    if (handOver && frame && track && !track->ApplyContentEncodings(*frame, kMkvScopeFrames)) handOver = false;
    if (handOver) {
      platform::ComPtr<IMFSample> sample;
      HRESULT hr = S_OK;
      if (frame) {
        hr = BuildSample(sampleLayout, frame->span(), clean, "DeliverBlock", &sample);
      } else {
        const CMkvFrameAt& at = block->framesAt[index];
        const size_t frameAt = mftypes::InPlaceFrameOffset(sampleLayout, clean);
        bool lost = false;
        hr = BuildSample(
            frameAt + static_cast<size_t>(std::min<uint64_t>(at.size, 0x100000000ull)),
            [&](std::span<BYTE> target, size_t& written) {
              reading.cursor->position = at.position;
              if (at.size > 0 && reading.cursor->Read(target.data() + frameAt, target.size() - frameAt) != S_OK) {
                lost = true;
                return E_FAIL;
              }
              written = mftypes::LayOutInPlace(sampleLayout, target, clean);
              return S_OK;
            },
            "DeliverBlock", &sample);
        // A frame the reader could not deliver is lost, as above (the cursor keeps the failure).
        if (lost) hr = S_OK;
      }
      if (hr == S_FALSE) return 0;  // the source stopped while a buffer was wanted
      if (FAILED(hr)) return hr;
      if (sample) {
        hr = SetSampleFlags(sample.Get(), clean ? 1 : 0, discontinuityMark ? 1 : 0);
        if (SUCCEEDED(hr)) hr = sample->SetSampleTime(t);
        if (SUCCEEDED(hr)) hr = sample->SetSampleDuration(frameDuration);
        if (FAILED(hr)) return hr;
        Trace("\n Start : %d", static_cast<int>(t));
        Trace(": %d", static_cast<int>(TrackNumber()));
        Trace("\n Stop  : %d", static_cast<int>(TimeSum(t, frameDuration)));
        Trace(": %d", static_cast<int>(TrackNumber()));
        discontinuityMark = 0;
        if (!owner || FAILED(owner->DeliverSample(TrackNumber(), sample.Get()))) return 1;
      }
    }

    if (clean && stopBeforeEnd && t >= stopPosition) return 1;
  }
  return 0;
}

HRESULT CQzMkvDmxOutputPin::DeliverHeaders() {
  discontinuity = 1;
  discontinuityMark = 1;
  return DeliverVorbisHeader();
}

HRESULT CQzMkvDmxOutputPin::DeliverVorbisHeader() {
  if (connectedType.subtype != MEDIASUBTYPE_Vorbis) return S_OK;
  if (mediaType.formattype != FORMAT_VorbisFormat && mediaType.formattype != FORMAT_VorbisFormat2)
    return E_UNEXPECTED;
  if (!reading.cursor || reading.cursor->GetStartTime() != 0) return S_OK;

  // VORBISFORMAT2: channels, samples per second, bits per sample, the three packet sizes, then
  // the packets back to back. Sizes that run past the block send nothing.
  constexpr size_t kRecordHeader = 24;
  if (mediaType.cbFormat < kRecordHeader || !mediaType.pbFormat) return S_OK;
  const BYTE* record = mediaType.pbFormat;
  uint32_t sizes[3];
  std::memcpy(sizes, record + 12, sizeof sizes);
  const uint64_t total = uint64_t{sizes[0]} + sizes[1] + sizes[2];
  if (total > mediaType.cbFormat - kRecordHeader) return S_OK;

  // Stamped 0, 1 and 2 units from the position the stream starts at (the file's timeline, like
  // the frames), so they come just before the first frame after a seek as after opening.
  LONGLONG position = 0;
  {
    CAutoLock lock(core->positionLock.get());
    position = core->start;
  }
  MKVSourceDelivery* owner = core->Owner();
  const BYTE* packet = record + kRecordHeader;
  for (int i = 0; i < 3; ++i) {
    if (owner && owner->IsStopped()) return S_OK;
    platform::ComPtr<IMFSample> sample;
    HRESULT hr = BuildSample(mftypes::SampleLayout{}, {packet, sizes[i]}, true, "DeliverVorbisHeader", &sample);
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return hr;
    hr = SetSampleFlags(sample.Get(), 1, discontinuityMark ? 1 : 0);
    if (SUCCEEDED(hr)) hr = sample->SetSampleTime(TimeSum(position, i));
    if (SUCCEEDED(hr)) hr = sample->SetSampleDuration(1);
    if (FAILED(hr)) return hr;
    discontinuity = 0;
    discontinuityMark = 0;
    if (!owner || FAILED(owner->DeliverSample(TrackNumber(), sample.Get()))) return S_OK;
    packet += sizes[i];
  }
  return S_OK;
}

HRESULT CQzMkvDmxOutputPin::DeliverNext() {
  MKVSourceDelivery* owner = core->Owner();
  if (headersPending) {
    DeliverHeaders();
    headersPending = 0;
  }
  for (;;) {
    HRESULT r = DeliverBlock();
    // A block the reader failed to read is lost data, not the end of the track: the walk stepped
    // over it as over a damaged one, so the failure is reported here.
    if (!FAILED(r) && reading.cursor) {
      const HRESULT lost = reading.cursor->TakeReadFailure();
      if (FAILED(lost)) r = lost;
    }
    if (r == 1) {
      if (owner) owner->EndOfStream(TrackNumber());
      return S_OK;
    }
    if (FAILED(r)) {
      if (owner) {
        owner->EndOfStream(TrackNumber());
        owner->ReportError(r);
      }
      return r;
    }
    if (!owner || owner->NeedsMoreSamples(TrackNumber()) == 0) return S_OK;
  }
}
