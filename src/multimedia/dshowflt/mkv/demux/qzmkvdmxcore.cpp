/*
 * Turns the tracks of a parsed file into output pins, answers the seeking queries in 100 ns units
 * and passes sample requests on to the pins. CreateOutputs first drops the old outputs, then adds
 * the new ones in a fixed order of kinds and sets the duration last. Each output walks the file by
 * itself, but all of them share clusterCache. readLock covers delivery, the choice of the next
 * output and the release of outputs; positionLock covers the position values, and ReleaseOutputs
 * takes it inside readLock.
 */
#include "mkv/demux/qzmkvdmxcore.h"

#include <algorithm>
#include <memory>
#include <new>

#include "common/diag/trace.h"
#include "mkv/demux/mkvindextrack.h"
#include "mkv/demux/mkvkeyframes.h"
#include "mkv/demux/mkvpresentationend.h"
#include "mkv/demux/mkvsequenceheader.h"
#include "mkv/demux/qzmkvdmxinputpin.h"
#include "mkv/demux/qzmkvdmxoutputpin.h"
#include "mkv/mediatypes/audio_mediatypes.h"
#include "mkv/mediatypes/subtitle_mediatypes.h"
#include "mkv/mediatypes/video_mediatypes.h"

namespace {

constexpr DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetStopPos |
                                AM_SEEKING_CanGetDuration;

}  // namespace

// A failed allocation leaves `input` null instead of throwing, which is why Root and Close test
// it.
CQzMkvDmxCore::CQzMkvDmxCore(MKVSourceDelivery* sourceOwner)
    : input(new (std::nothrow) CQzMkvDmxInputPin(this)), owner(sourceOwner) {}

CQzMkvDmxCore::~CQzMkvDmxCore() {
  // Before the input goes: the outputs hold track entries and cursors that come from its root.
  ReleaseOutputs();
  delete input;
  fontInstaller.RemoveFonts();
}

CMkvFileRoot* CQzMkvDmxCore::Root() const { return input ? input->root : nullptr; }

// ---- Seeking ------------------------------------------------------------------------------------

HRESULT CQzMkvDmxCore::GetCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  *caps = kCapabilities;
  return S_OK;
}

HRESULT CQzMkvDmxCore::CheckCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  if (*caps == 0) return S_OK;
  if ((*caps & kCapabilities) == 0) return E_FAIL;
  return *caps == kCapabilities ? S_OK : S_FALSE;
}

HRESULT CQzMkvDmxCore::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CQzMkvDmxCore::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CQzMkvDmxCore::GetTimeFormat(GUID* format) { return QueryPreferredFormat(format); }

HRESULT CQzMkvDmxCore::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }

HRESULT CQzMkvDmxCore::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT CQzMkvDmxCore::GetDuration(LONGLONG* value) {
  if (!value) return E_POINTER;
  CAutoLock lock(positionLock.get());
  *value = duration;
  return S_OK;
}

HRESULT CQzMkvDmxCore::GetStopPosition(LONGLONG* value) {
  if (!value) return E_POINTER;
  CAutoLock lock(positionLock.get());
  *value = stop;
  return S_OK;
}

HRESULT CQzMkvDmxCore::GetCurrentPosition(LONGLONG* value) {
  if (!value) return E_POINTER;
  CAutoLock lock(positionLock.get());
  *value = current;
  return S_OK;
}

HRESULT CQzMkvDmxCore::ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) { return E_NOTIMPL; }

// Unlike GetCurrentPosition, this accepts a null pointer and still reports S_OK.
HRESULT CQzMkvDmxCore::GetPositions(LONGLONG* currentPosition) {
  if (currentPosition) {
    CAutoLock lock(positionLock.get());
    *currentPosition = current;
  }
  return S_OK;
}

HRESULT CQzMkvDmxCore::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  if (earliest) *earliest = 0;
  if (latest) {
    CAutoLock lock(positionLock.get());
    *latest = duration;
  }
  return S_OK;
}

HRESULT CQzMkvDmxCore::SetRate(double newRate) {
  // Zero is accepted; a negative rate is refused and leaves the stored one unchanged.
  if (newRate < 0.0) return MF_E_REVERSE_UNSUPPORTED;
  rate = newRate;
  return S_OK;
}

HRESULT CQzMkvDmxCore::GetRate(double* value) {
  if (!value) return E_POINTER;
  *value = rate;
  return S_OK;
}

HRESULT CQzMkvDmxCore::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

// ---- Outputs ------------------------------------------------------------------------------------

CQzMkvDmxOutputPin* CQzMkvDmxCore::GetOutput(int index) const {
  if (index < 0 || index >= GetOutputCount()) return nullptr;
  return outputs[static_cast<size_t>(index)];
}

// Compares the low 32 bits, the same cut that DeliveryTrackNumber makes. Of two tracks whose
// numbers differ only above them, the one earlier in the list is found.
CQzMkvDmxOutputPin* CQzMkvDmxCore::FindOutputByTrack(unsigned trackNumber) const {
  for (CQzMkvDmxOutputPin* output : outputs)
    if (output->track && static_cast<unsigned>(output->track->TrackNumber.value) == trackNumber) return output;
  return nullptr;
}

HRESULT CQzMkvDmxCore::ServeSampleRequest(CQzMkvDmxOutputPin* output) {
  if (!output) return E_POINTER;
  // Held through the whole delivery, so ReleaseOutputs on another thread waits until the block is
  // done. An unselected stream is no error: the request just ends with S_OK.
  CAutoLock lock(readLock.get());
  if (!owner || !owner->IsStreamSelected(output->TrackNumber())) return S_OK;
  return output->DeliverNext();
}

// Picks the candidate whose walk stands lowest in the file, to keep the reading front to back.
// With positions 5000, 1200 and UINT64_MAX (exhausted) the second wins; on a tie the first listed
// does. If all are exhausted, the first non-null one is still returned, so null means only that
// there was no candidate.
CQzMkvDmxOutputPin* CQzMkvDmxCore::EarliestInFile(std::span<CQzMkvDmxOutputPin* const> candidates) {
  CAutoLock lock(readLock.get());
  CQzMkvDmxOutputPin* earliest = nullptr;
  uint64_t earliestAt = 0;
  for (CQzMkvDmxOutputPin* output : candidates) {
    if (!output) continue;
    const uint64_t at = output->reading.FilePosition();
    if (!earliest || at < earliestAt) {
      earliest = output;
      earliestAt = at;
    }
  }
  return earliest;
}

HRESULT CQzMkvDmxCore::Close() {
  ReleaseOutputs();
  if (input) input->DeleteRoot();
  return S_OK;
}

void CQzMkvDmxCore::ReleaseOutputs() {
  CAutoLock lock(readLock.get());
  for (CQzMkvDmxOutputPin* output : outputs) output->Release();
  // Cluster summaries are looked up by file position, and the same position in the next file would
  // match them wrongly.
  clusterCache.Clear();
  fontInstaller.RemoveFonts();
  outputs.clear();
  // Clears the subtitle bit too, so that the next file's first subtitle track installs its fonts
  // again after the removal above.
  kindFlags = 0;
  CAutoLock positions(positionLock.get());
  duration = current = start = stop = 0;
}

// A failure returns at once. Outputs added before it stay in the list until the next
// ReleaseOutputs, and the positions keep the zeros set by the one at the start.
HRESULT CQzMkvDmxCore::CreateOutputs() {
  ReleaseOutputs();
  CMkvFileRoot* root = Root();
  if (!root) return E_UNEXPECTED;
  CMkvSegment* segment = root->GetSegment();

  // Four passes, so that outputs (and with them the streams) come in the order video, audio
  // other than DTS, DTS audio, subtitles; within each group in file order.
  enum Pass { kVideo, kAudio, kDts, kSubtitle };
  for (Pass pass : {kVideo, kAudio, kDts, kSubtitle}) {
    for (CMkvTracks& tracks : segment->tracks) {
      for (CMkvTrackEntry& entry : tracks.entries) {
        const uint64_t type = entry.TrackType.value;
        // The size test sends a longer identifier such as A_DTS/LOSSLESS to the pass for other
        // audio.
        const bool dts = entry.CodecID.TextEquals("A_DTS") && entry.CodecID.size() == 5;  // the whole bytes
        const bool wanted = (pass == kVideo && type == kMkvTrackTypeVideo) ||
                            (pass == kAudio && type == kMkvTrackTypeAudio && !dts) ||
                            (pass == kDts && type == kMkvTrackTypeAudio && dts) ||
                            (pass == kSubtitle && type == kMkvTrackTypeSubtitle);
        if (!wanted) continue;
        // A track whose content encodings this reader does not undo (bzlib, LZO, encryption), or
        // whose codec private data did not decode, is left out: its frames are never delivered
        // still encoded.
        if (!entry.ContentDecodable()) {
          Trace("\nCQzMkvDmxCore::CreateOutputs: track %u left out: its content encoding is not supported",
                static_cast<unsigned>(entry.TrackNumber.value));
          continue;
        }
        HRESULT hr;
        if (type == kMkvTrackTypeVideo)
          hr = AddVideoTrack(&entry);
        else if (type == kMkvTrackTypeAudio)
          hr = AddAudioTrack(&entry);
        else
          hr = AddSubtitleTrack(&entry);
        if (FAILED(hr)) return hr;
      }
    }
  }

  const CMkvInfo& info = segment->info;
  // Truncated toward zero; a Duration that gives no time a 64-bit count can hold (negative, not a
  // number, or beyond 2^62 units) counts as absent. Without one, the presentation lasts to the
  // end of its last frame.
  const double units = static_cast<double>(info.TimecodeScale.value) * info.Duration.value / 100.0;
  LONGLONG length = 0;
  // A TimecodeScale of 1000000 and a Duration of 5000.5 give 50005000 units, about 5 s. The range
  // is tested before the cast because converting a double that does not fit is undefined;
  // not-a-number fails the comparisons as well.
  if (info.Duration.isSet && units >= 0.0 && units < 4.6e18) {
    length = static_cast<LONGLONG>(units);
  } else {
    const HRESULT found = FindPresentationEnd(root, length);
    if (FAILED(found)) return found;
  }
  // Taken only now, so position queries do not wait while the search above reads the file.
  CAutoLock lock(positionLock.get());
  duration = length;
  stop = duration;
  current = 0;
  start = 0;
  return S_OK;
}

HRESULT CQzMkvDmxCore::AddVideoTrack(CMkvTrackEntry* track) {
  // MPEG-1 and MPEG-2 video without codec private data: described from the sequence header at
  // the start of its first frame.
  if (MkvNeedsSequenceHeaderFromFrames(*track)) {
    const HRESULT header = MkvTakeSequenceHeaderFromFirstFrame(Root(), *track);
    // S_FALSE goes on: CodecPrivate is still empty then, and BuildVideoMediaType decides what
    // becomes of the track.
    if (FAILED(header)) return header;
  }
  CMediaType type;
  ULONG bufferSize = 0;
  HRESULT hr = BuildVideoMediaType(*track, type, bufferSize);
  // A success code other than S_OK leaves this track without an output while CreateOutputs carries
  // on; a failure ends the whole creation. The audio and subtitle variants work the same way.
  if (hr != S_OK) return hr;
  return CreateOutputPin(track, &type, bufferSize, kOutputVideo);
}

HRESULT CQzMkvDmxCore::AddAudioTrack(CMkvTrackEntry* track) {
  CMediaType type;
  ULONG bufferSize = 0;
  HRESULT hr = BuildAudioMediaType(*track, type, bufferSize);
  if (hr != S_OK) return hr;
  return CreateOutputPin(track, &type, bufferSize, kOutputAudio);
}

HRESULT CQzMkvDmxCore::AddSubtitleTrack(CMkvTrackEntry* track) {
  // The fonts the file carries, before its first subtitle output; read through a cursor of
  // their own, so the root's position is left alone.
  if (!(kindFlags & kOutputSubtitle) && Root()) {
    std::unique_ptr<CMkvFileClone> fonts(new (std::nothrow) CMkvFileClone(Root()));
    // Without memory for the cursor the fonts are skipped and the subtitle track is still added; a
    // failure of the installation itself is passed up.
    const HRESULT installed = fonts ? fontInstaller.InstallAttachedFonts(*fonts) : S_OK;
    if (FAILED(installed)) return installed;
  }
  CMediaType type;
  ULONG bufferSize = 0;
  HRESULT hr = BuildSubtitleMediaType(*track, type, bufferSize);
  if (hr != S_OK) return hr;
  return CreateOutputPin(track, &type, bufferSize, kOutputSubtitle);
}

// Builds one output and appends it to the list. Until the append has succeeded the unique_ptr owns
// it, so every early return destroys the half-built pin.
HRESULT CQzMkvDmxCore::CreateOutputPin(CMkvTrackEntry* track, const AM_MEDIA_TYPE* type, ULONG bufferSize,
                                       int kind) {
  kindFlags |= static_cast<DWORD>(kind);  // first: AddSubtitleTrack tests it, also after a failure
  if (!type) return E_POINTER;
  std::unique_ptr<CQzMkvDmxOutputPin> output(new (std::nothrow) CQzMkvDmxOutputPin(this, track, kind));
  if (!output) return E_OUTOFMEMORY;
  output->mediaType = *type;
  output->connectedType = *type;
  // The assignments return no status, so a format block that could not be copied is recognised by
  // its differing size.
  if (output->mediaType.cbFormat != type->cbFormat || output->connectedType.cbFormat != type->cbFormat)
    return E_OUTOFMEMORY;
  output->bufferSize = bufferSize;
  HRESULT hr = output->reading.Init(Root(), track ? track->TrackNumber.value : kNoTrackNumber, owner);
  // Must be set before the first FillQueue: a walk without it makes a cache of its own, and the
  // block headers would be read again for each output.
  output->reading.clusters = &clusterCache;
  output->reading.framesInPlace = true;  // delivery reads them, into the samples
  if (FAILED(hr)) return hr;
  if (track) {
    // From nanoseconds to 100 ns units, cutting the remainder: 41708333 becomes 417083. A result
    // of 0 makes TimesOf take the start of the track's next block as the end when a block has no
    // duration.
    output->reading.defaultFrameDuration = static_cast<LONGLONG>(track->DefaultDuration.value / 100);
    // The larger pre-roll wins below. A SeekPreRoll of 80000000 ns gives 800000 units, which a
    // track that needs a major sync raises to 1066667, that is 128/1200 s rounded up.
    output->seekPreRoll = static_cast<LONGLONG>(track->SeekPreRoll.value / 100);
    // TrueHD decodes from a major sync, which encoders place every 16 to 128 access units of
    // 1/1200 s: after a seek the track starts at the last one up to 128 units before the target.
    if (output->NeedsMajorSync()) output->seekPreRoll = std::max<LONGLONG>(output->seekPreRoll, 1066667);
    bool lacksKeyFlags = false;
    // Only video is examined, so for other kinds this function leaves keysFromBitstream and
    // keyTest as constructed.
    if (kind == kOutputVideo) {
      hr = TrackLacksKeyFlags(Root(), track->TrackNumber.value, lacksKeyFlags);
      if (FAILED(hr)) return hr;
    }
    if (lacksKeyFlags) {
      output->keysFromBitstream = true;
      output->keyTest = FindBitstreamKeyTest(*track);
    }
  }
  try {
    outputs.push_back(output.get());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Ownership passes to the list only after push_back succeeded; releasing earlier would leak the
  // pin if it threw.
  output.release();
  return S_OK;
}
