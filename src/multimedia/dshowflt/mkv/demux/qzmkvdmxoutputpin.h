// CQzMkvDmxOutputPin: one output of the demux core, for one track. It offers the track's media
// types, walks the clusters with a file cursor of its own, turns the frames of its track into
// Media Foundation samples and hands them to its stream through the owner's delivery entry
// points. Reference counted: the core holds one reference.
#pragma once

#include <cstdint>
#include <span>

#include "mkv/demux/mkvblock.h"
#include "mkv/demux/mkvkeyframes.h"
#include "mkv/demux/mkvreadingstate.h"
#include "mkv/ebml/mkvtrack.h"
#include "mkv/mediatypes/mediatype.h"
#include "mkv/mftypes/sample_layout.h"
#include "platform/win32.h"

class CQzMkvDmxCore;
struct IMFMediaBuffer;
struct IMFSample;

class CQzMkvDmxOutputPin {
 public:
  CQzMkvDmxOutputPin(CQzMkvDmxCore* owningCore, CMkvTrackEntry* trackEntry, int outputKind);
  virtual ~CQzMkvDmxOutputPin();
  CQzMkvDmxOutputPin(const CQzMkvDmxOutputPin&) = delete;
  CQzMkvDmxOutputPin& operator=(const CQzMkvDmxOutputPin&) = delete;

  LONG AddRef() { return InterlockedIncrement(&refCount); }
  LONG Release();

  // S_OK when `mt` may stand in for connectedType, S_FALSE otherwise.
  virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt);

  // ---- Seeking queries, answered by the core ----------------------------------------------------
  virtual HRESULT GetCapabilities(DWORD* caps);
  virtual HRESULT CheckCapabilities(DWORD* caps);
  virtual HRESULT IsFormatSupported(const GUID* format);
  virtual HRESULT QueryPreferredFormat(GUID* format);
  virtual HRESULT GetTimeFormat(GUID* format);
  virtual HRESULT IsUsingTimeFormat(const GUID* format);
  virtual HRESULT SetTimeFormat(const GUID* format);
  virtual HRESULT GetDuration(LONGLONG* value);
  virtual HRESULT GetStopPosition(LONGLONG* value);
  virtual HRESULT GetCurrentPosition(LONGLONG* value);
  virtual HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                    const GUID* sourceFormat);
  virtual HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest);
  virtual HRESULT SetRate(double newRate);
  virtual HRESULT GetRate(double* value);
  virtual HRESULT GetPreroll(LONGLONG* preroll);

  // Index 0: the track's type. Index 1: an alternative (the short Vorbis record, or the plain
  // VideoInfo form of an extended video type) or MF_E_NO_MORE_TYPES. E_INVALIDARG for a negative
  // index or a null `mt`.
  virtual HRESULT GetMediaType(int index, CMediaType* mt);
  // One block of the track: 0 when a block was processed (or abandoned because the source
  // stopped), 1 when the output has nothing more to give (end of data, source stopped before a
  // block, stop position reached, sample refused), a failure code otherwise.
  virtual HRESULT DeliverBlock();
  // Marks a discontinuity and sends the Vorbis header packets when the stream wants them.
  virtual HRESULT DeliverHeaders();
  // The delivery loop for one sample request: whole blocks until the stream holds enough.
  virtual HRESULT DeliverNext();

  HRESULT DeliverVorbisHeader();
  // The next DeliverNext begins with DeliverHeaders. Called when the stream is started.
  HRESULT RequestHeaders() {
    headersPending = 1;
    return S_OK;
  }

  // Moves the output to its restart point for `position` (one step of the core's SetPositions).
  // S_OK when the cues gave one, or for position 0; S_FALSE otherwise (the output then stands at
  // the start); the failure of a read made on the way (where the output stands is then unsure).
  HRESULT SeekTo(LONGLONG position);
  // After a seek (audio and subtitles): queues this track's blocks that lie before the restart
  // point in the file but may still play at `position`. S_OK, or the failure of a read.
  HRESULT QueueBlocksBeforeRestart(LONGLONG position);

  // The low 32 bits of the track's number; kNoTrackNumber without a track record.
  DWORD TrackNumber() const;
  int Kind() const { return kind; }

  // How a sample buffer is made; tests replace it to exercise allocation failures.
  using BufferFactory = HRESULT(STDAPICALLTYPE*)(DWORD maxLength, IMFMediaBuffer** buffer);

  LONG discontinuity = 1;     // while 1, frames before the next key frame are dropped
  CQzMkvDmxCore* core;        // not owned
  CMediaType mediaType;       // the track's type, offered first
  ULONG bufferSize = 0;       // the buffer size of the track's codec; a frame gets a buffer of its own size
  CMkvTrackEntry* track;      // not owned: a record of the parsed file
  CMkvReadingState reading;   // cursor, segment, cluster, child, clusterInfo, blockQueue
  CMediaType connectedType;   // its subtype decides whether Vorbis headers go in band
  LONG refCount = 1;          // the core's reference
  LONG headersPending = 0;
  // Set with `discontinuity`, cleared by the first sample handed over, which carries it: after a
  // seek the first audio frame handed over may come after the key frame that ended the wait.
  LONG discontinuityMark = 1;
  BufferFactory createBuffer;
  // How frames go into the samples (the stream's Media Foundation type decides; set before the
  // first delivery): as stored unless told otherwise. Header packets always go as stored.
  mftypes::SampleLayout sampleLayout;
  // A video track whose blocks carry no key flags has its key frames found in the bitstream, with
  // the codec's test (null when the codec has none: nothing is a clean point, nothing waits).
  bool keysFromBitstream = false;
  BitstreamKeyTest keyTest = nullptr;
  // How long before a seek target the track's frames are needed (SeekPreRoll), 100 ns.
  LONGLONG seekPreRoll = 0;

  // Whether a frame of `block` is a clean point: every audio and subtitle frame; a video frame
  // of a key block, or one its codec's bitstream says is a key frame.
  bool IsCleanPoint(const CMkvBlock& block, const CMkvByteArray& frame) const;
  // TrueHD and MLP decode from a major sync on: only those units are clean points, and after a
  // start or seek the track waits for one.
  bool NeedsMajorSync() const;

 private:
  // Makes a buffer of `count` bytes, has `fill(target, written)` write them (S_OK and how many it
  // wrote, at most `count`; or its failure, returned) and builds the sample around it. S_FALSE
  // when the source stopped; E_OUTOFMEMORY when there is no buffer (at once: no waiting with the
  // source's lock held). A template, defined where it is used: once per frame, a type-erased
  // callable would cost an allocation each time.
  template <class Fill>
  HRESULT BuildSample(size_t count, const Fill& fill, const char* caller, IMFSample** sample);
  // The same for `bytes` laid out as `layout` says (for a key frame when `keyFrame`).
  HRESULT BuildSample(const mftypes::SampleLayout& layout, std::span<const BYTE> bytes, bool keyFrame,
                      const char* caller, IMFSample** sample);
  // Whether a frame goes from the file straight into its sample's buffer: nothing has to look at
  // it first (a clean-point test of its bitstream, content encodings, an Annex B rewrite from
  // lengths shorter than a start code).
  bool ReadsFramesIntoSamples() const;
  // DeliverBlock for a block taken from the queue.
  HRESULT DeliverFrames(CMkvBlock& block);
  // Reads a frame left in place into `frame`: S_OK, the reader's status, or E_OUTOFMEMORY.
  HRESULT ReadFrame(const CMkvFrameAt& at, CMkvByteArray& frame);
  // Frames that must be looked at before they go into a sample are read here; kept from frame
  // to frame, so that its memory is reused.
  CMkvByteArray frameBuffer;
  int kind;  // kOutputVideo, kOutputAudio or kOutputSubtitle
};
