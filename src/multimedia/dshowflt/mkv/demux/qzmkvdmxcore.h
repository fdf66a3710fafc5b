// CQzMkvDmxCore: the demultiplexer behind one media source. It owns the parsed file (through its
// input), one output per accepted track, the installer of the file's fonts and the playback
// positions, and answers the seeking operations (the IMediaSeeking method set, times in 100-ns
// units, TIME_FORMAT_MEDIA_TIME only).
//
// Locks, always taken in this order: seekLock (a whole SetPositions), readLock (every reading of
// the file by an output: delivery, the outputs' seeks, releasing the outputs), positionLock
// (duration, current, start and stop). positionLock is never held while another is taken.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mkv/demux/autolock.h"
#include "mkv/demux/mkvclustercache.h"
#include "mkv/demux/mkvsourcedelivery.h"
#include "mkv/ebml/mkvtrack.h"
#include "mkv/demux/fontinstaller.h"
#include "platform/win32.h"

class CQzMkvDmxInputPin;
class CQzMkvDmxOutputPin;

// The kinds of outputs, as bits of kindFlags.
constexpr int kOutputVideo = 1;
constexpr int kOutputAudio = 2;
constexpr int kOutputSubtitle = 4;

class CQzMkvDmxCore {
 public:
  explicit CQzMkvDmxCore(MKVSourceDelivery* sourceOwner);
  virtual ~CQzMkvDmxCore();
  CQzMkvDmxCore(const CQzMkvDmxCore&) = delete;
  CQzMkvDmxCore& operator=(const CQzMkvDmxCore&) = delete;

  // ---- Seeking (a null pointer argument gives E_POINTER unless said otherwise) -----------------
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
  // Moves every output to a restart point for *position (100 ns from the first cluster) and
  // writes back the position reached.
  virtual HRESULT SetPositions(LONGLONG* position);
  // `current`; S_OK also for a null pointer.
  virtual HRESULT GetPositions(LONGLONG* currentPosition);
  virtual HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest);
  virtual HRESULT SetRate(double newRate);
  virtual HRESULT GetRate(double* value);
  virtual HRESULT GetPreroll(LONGLONG* preroll);

  // ---- What the media source calls ---------------------------------------------------------------
  CQzMkvDmxInputPin* GetInputPin() { return input; }
  int GetOutputCount() const { return static_cast<int>(outputs.size()); }
  CQzMkvDmxOutputPin* GetOutput(int index) const;
  CQzMkvDmxOutputPin* FindOutputByTrack(unsigned trackNumber) const;
  // Runs the output's delivery loop under readLock when its stream is selected.
  HRESULT ServeSampleRequest(CQzMkvDmxOutputPin* output);
  // Of `candidates`, the output whose walk stands earliest in the file (CMkvReadingState::
  // FilePosition; the first of equals), all read under one readLock; null when there is none.
  // Serving the output that stands earliest first keeps the outputs' reads together.
  CQzMkvDmxOutputPin* EarliestInFile(std::span<CQzMkvDmxOutputPin* const> candidates);
  // Releases the outputs and the installed fonts, then deletes the parsed file.
  HRESULT Close();

  // ---- Opening -----------------------------------------------------------------------------------
  // One output per accepted track: video, audio other than DTS, DTS audio, subtitles.
  HRESULT CreateOutputs();
  // Per track type: S_OK when an output was made, S_FALSE when the codec is not supported.
  HRESULT AddVideoTrack(CMkvTrackEntry* track);
  HRESULT AddAudioTrack(CMkvTrackEntry* track);
  HRESULT AddSubtitleTrack(CMkvTrackEntry* track);
  // The common last step: the output with its media type, its buffer size and its reading state.
  HRESULT CreateOutputPin(CMkvTrackEntry* track, const AM_MEDIA_TYPE* type, ULONG bufferSize, int kind);
  void ReleaseOutputs();

  // The parsed file (null before Open and after Close).
  CMkvFileRoot* Root() const;
  MKVSourceDelivery* Owner() const { return owner; }

  CFontInstaller fontInstaller;
  // The block elements of the clusters, walked once for all outputs; read under readLock.
  CMkvClusterCache clusterCache;
  CCritSec seekLock;
  CCritSec positionLock;
  CCritSec readLock;
  CQzMkvDmxInputPin* input = nullptr;          // owned
  std::vector<CQzMkvDmxOutputPin*> outputs;    // creation order; one reference each
  DWORD kindFlags = 0;
  LONGLONG duration = 0;  // length of the presentation, 100 ns
  LONGLONG current = 0;   // the furthest block end delivered, capped at stop
  LONGLONG start = 0;     // the position reached by the last SetPositions
  LONGLONG stop = 0;      // delivery ends at the first key frame at or after it (when before the end)
  // Set when an output takes a block after the outputs were positioned (opening or a seek). Only
  // while it is clear do the outputs still stand where `current` says, so that a seek to
  // `current` may leave them there; once outputs have read on (each to its own point, some far
  // ahead of the others), `current` no longer tells where any of them stands.
  bool readSincePositioned = false;
  double rate = 1.0;
  MKVSourceDelivery* owner = nullptr;  // not owned
};
