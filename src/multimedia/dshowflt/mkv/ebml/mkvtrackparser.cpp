// Tracks and their entries.
#include <algorithm>

#include "mkv/ebml/mkvids.h"
#include "mkv/ebml/mkvparse.h"

namespace mkvparse {
namespace {

// Turns a Tracks element into records: each TrackEntry becomes one CMkvTrackEntry, whose video,
// audio, colour and content encoding children are handed to a function of their own. Control runs
// from ParseTracks down, each level walking its element's children with a callback that picks the
// target field by ID and answers S_OK for an ID it doesn't list. When an entry's children have
// been walked, its codec private data is decoded in place, since that needs the complete list of
// encodings. The growth is charged to a budget in the segment record, which the file's tracks
// share.
HRESULT ParseMasteringMetadata(CMkvMasteringMetadata& m, CMkvElement& element) {
  return ForEachChild(element, [&](CMkvElement& child) -> HRESULT {
    switch (child.id.value) {
      case mkvid::PrimaryRChromaticityX: return m.PrimaryRChromaticityX.Parse(child);
      case mkvid::PrimaryRChromaticityY: return m.PrimaryRChromaticityY.Parse(child);
      case mkvid::PrimaryGChromaticityX: return m.PrimaryGChromaticityX.Parse(child);
      case mkvid::PrimaryGChromaticityY: return m.PrimaryGChromaticityY.Parse(child);
      case mkvid::PrimaryBChromaticityX: return m.PrimaryBChromaticityX.Parse(child);
      case mkvid::PrimaryBChromaticityY: return m.PrimaryBChromaticityY.Parse(child);
      case mkvid::WhitePointChromaticityX: return m.WhitePointChromaticityX.Parse(child);
      case mkvid::WhitePointChromaticityY: return m.WhitePointChromaticityY.Parse(child);
      case mkvid::LuminanceMax: return m.LuminanceMax.Parse(child);
      case mkvid::LuminanceMin: return m.LuminanceMin.Parse(child);
      default: return S_OK;
    }
  });
}

// `present` is set before any child is read, so a Colour element that is empty or fails partway
// still counts as present. Fields without a child stay unset, which readers take as unspecified.
HRESULT ParseColour(CMkvColour& colour, CMkvElement& element) {
  colour.present = true;
  return ForEachChild(element, [&](CMkvElement& child) -> HRESULT {
    switch (child.id.value) {
      case mkvid::MatrixCoefficients: return colour.MatrixCoefficients.Parse(child);
      case mkvid::BitsPerChannel: return colour.BitsPerChannel.Parse(child);
      case mkvid::ChromaSubsamplingHorz: return colour.ChromaSubsamplingHorz.Parse(child);
      case mkvid::ChromaSubsamplingVert: return colour.ChromaSubsamplingVert.Parse(child);
      case mkvid::CbSubsamplingHorz: return colour.CbSubsamplingHorz.Parse(child);
      case mkvid::CbSubsamplingVert: return colour.CbSubsamplingVert.Parse(child);
      case mkvid::ChromaSitingHorz: return colour.ChromaSitingHorz.Parse(child);
      case mkvid::ChromaSitingVert: return colour.ChromaSitingVert.Parse(child);
      case mkvid::Range: return colour.Range.Parse(child);
      case mkvid::TransferCharacteristics: return colour.TransferCharacteristics.Parse(child);
      case mkvid::Primaries: return colour.Primaries.Parse(child);
      case mkvid::MaxCLL: return colour.MaxCLL.Parse(child);
      case mkvid::MaxFALL: return colour.MaxFALL.Parse(child);
      case mkvid::MasteringMetadata:
        // Set ahead of the parse, as with `present`: the flag tells that the element was there,
        // not that its values were read. Each chromaticity and luminance has its own isSet for
        // that.
        colour.hasMasteringMetadata = true;
        return ParseMasteringMetadata(colour.MasteringMetadata, child);
      default: return S_OK;
    }
  });
}

HRESULT ParseVideo(CMkvVideo& video, CMkvElement& element) {
  return ForEachChild(element, [&](CMkvElement& child) -> HRESULT {
    switch (child.id.value) {
      case mkvid::FlagInterlaced: return video.FlagInterlaced.Parse(child);
      case mkvid::StereoMode: return video.StereoMode.Parse(child);
      case mkvid::PixelWidth: return video.PixelWidth.Parse(child);
      case mkvid::PixelHeight: return video.PixelHeight.Parse(child);
      case mkvid::DisplayWidth: return video.DisplayWidth.Parse(child);
      case mkvid::DisplayHeight: return video.DisplayHeight.Parse(child);
      case mkvid::DisplayUnit: return video.DisplayUnit.Parse(child);
      case mkvid::AspectRatioType: return video.AspectRatioType.Parse(child);
      // The code's characters end up as one number, first byte highest: the payload bytes 59 55 59
      // 32 (hex) give 0x59555932.
      case mkvid::ColourSpace: return video.ColourSpace.Parse(child);
      case mkvid::GammaValue: return video.GammaValue.Parse(child);
      case mkvid::FrameRate: return video.FrameRate.Parse(child);
      case mkvid::FieldOrder: return video.FieldOrder.Parse(child);
      case mkvid::Colour: return ParseColour(video.Colour, child);
      default: return S_OK;
    }
  });
}

HRESULT ParseAudio(CMkvAudio& audio, CMkvElement& element) {
  return ForEachChild(element, [&](CMkvElement& child) -> HRESULT {
    switch (child.id.value) {
      // The sampling rates and the channel count go through a range check, while BitDepth takes
      // whatever integer the payload holds. The rate and the channel count start from the record's
      // defaults, 8000 Hz and 1 channel, so a file that omits them still gives usable numbers.
      case mkvid::SamplingFrequency: return ParseInRange(audio.SamplingFrequency, child, PositiveFinite);
      case mkvid::OutputSamplingFrequency:
        return ParseInRange(audio.OutputSamplingFrequency, child, PositiveFinite);
      case mkvid::Channels: return ParseInRange(audio.Channels, child, Positive);
      case mkvid::ChannelPositions: return ReadBytes(audio.ChannelPositions, child);
      case mkvid::BitDepth: return audio.BitDepth.Parse(child);
      default: return S_OK;
    }
  });
}

// Fields with no element keep the record's defaults: order 0, scope 1 (frames), type 0
// (compression), algorithm 0 (zlib). An empty ContentEncoding therefore means zlib-compressed
// frames and leaves the codec private data alone, because 1 & 2 is 0.
HRESULT ParseContentEncoding(CMkvContentEncoding& encoding, CMkvElement& element) {
  return ForEachChild(element, [&](CMkvElement& child) -> HRESULT {
    switch (child.id.value) {
      case mkvid::ContentEncodingOrder: return encoding.ContentEncodingOrder.Parse(child);
      case mkvid::ContentEncodingScope: return encoding.ContentEncodingScope.Parse(child);
      case mkvid::ContentEncodingType: return encoding.ContentEncodingType.Parse(child);
      // The two containers have no record of their own; their fields land in the same encoding.
      // Neither container sets ContentEncodingType: only that element's own value, or its default,
      // decides which group of fields is used when decoding.
      case mkvid::ContentCompression:
        return ForEachChild(child, [&](CMkvElement& field) -> HRESULT {
          switch (field.id.value) {
            case mkvid::ContentCompAlgo: return encoding.ContentCompAlgo.Parse(field);
            case mkvid::ContentCompSettings: return ReadBytes(encoding.ContentCompSettings, field);
            default: return S_OK;
          }
        });
      case mkvid::ContentEncryption:
        return ForEachChild(child, [&](CMkvElement& field) -> HRESULT {
          switch (field.id.value) {
            case mkvid::ContentEncAlgo: return encoding.ContentEncAlgo.Parse(field);
            case mkvid::ContentEncKeyID: return ReadBytes(encoding.ContentEncKeyID, field);
            case mkvid::ContentSignature: return ReadBytes(encoding.ContentSignature, field);
            case mkvid::ContentSigKeyID: return ReadBytes(encoding.ContentSigKeyID, field);
            case mkvid::ContentSigAlgo: return encoding.ContentSigAlgo.Parse(field);
            case mkvid::ContentSigHashAlgo: return encoding.ContentSigHashAlgo.Parse(field);
            default: return S_OK;
          }
        });
      default: return S_OK;
    }
  });
}

// File order matters here: ApplyContentEncodings undoes the later of two encodings with equal
// ContentEncodingOrder first.
HRESULT ParseContentEncodings(CMkvList<CMkvContentEncoding>& encodings, CMkvElement& element) {
  return ForEachChild(element, [&](CMkvElement& child) -> HRESULT {
    if (child.id.value != mkvid::ContentEncoding) return S_OK;
    return AppendRecord(encodings, child,
                        [&](CMkvContentEncoding& encoding) { return ParseContentEncoding(encoding, child); });
  });
}

// Once the whole entry is read (its ContentEncodings may follow its CodecPrivate): the codec
// private data decoded in place. What inflation adds is charged to the file's record budget, so
// the codec private data of many tracks cannot together inflate without bound.
void DecodeCodecPrivate(CMkvTrackEntry& track, CMkvElement& element) {
  // With nothing to undo, the raw bytes are already the plain data, and codecPrivateDecoded keeps
  // its initial true.
  if (track.ContentEncodings.empty()) return;
  CMkvSegment* segment = element.file->GetSegment();
  // Without a segment record there is no budget to consult, and the fixed 64 MiB cap alone limits
  // the result.
  const uint64_t left = segment ? segment->recordBudget.left() : kMkvMaxInflatedSize;
  const size_t before = track.CodecPrivate.size();
  // The limit is on the total size, not the growth, so the bytes already held are added to what is
  // left. With 1000 bytes held and 5000 left, the data may reach 6000. The minimum is at most 64
  // MiB, so the cast to size_t loses nothing.
  const size_t room = static_cast<size_t>(std::min<uint64_t>(kMkvMaxInflatedSize, before + left));
  track.DecodeCodecPrivate(room);
  const size_t after = track.CodecPrivate.size();
  // Only growth is charged: 1000 bytes that become 4500 take 3500. The `after > before` test also
  // keeps the unsigned subtraction from wrapping when the data shrank or stayed the same. Take
  // comes last so that a failed decode charges nothing.
  if (track.codecPrivateDecoded && segment && after > before && !segment->recordBudget.Take(after - before)) {
    // The decoded bytes could not be paid for, so they are dropped and the track is marked as
    // undecoded, which makes ContentDecodable return false for it.
    track.codecPrivateDecoded = false;
    track.CodecPrivate.Clear();
  }
}

HRESULT ParseTrackEntry(CMkvTrackEntry& track, CMkvElement& element) {
  HRESULT hr = ForEachChild(element, [&](CMkvElement& child) -> HRESULT {
    switch (child.id.value) {
      case mkvid::TrackNumber: return track.TrackNumber.Parse(child);
      case mkvid::TrackUID: return track.TrackUID.Parse(child);
      case mkvid::TrackType: return track.TrackType.Parse(child);
      case mkvid::FlagEnabled: return track.FlagEnabled.Parse(child);
      case mkvid::FlagDefault: return track.FlagDefault.Parse(child);
      case mkvid::FlagLacing: return track.FlagLacing.Parse(child);
      case mkvid::MinCache: return track.MinCache.Parse(child);
      case mkvid::MaxCache: return track.MaxCache.Parse(child);
      case mkvid::Name: return ReadUtf8String(track.Name, child);
      case mkvid::Language: return ReadNarrowString(track.Language, child);
      case mkvid::CodecID: return ReadBytes(track.CodecID, child);
      case mkvid::CodecPrivate: return ReadBytes(track.CodecPrivate, child);
      case mkvid::CodecName: return ReadUtf8String(track.CodecName, child);
      case mkvid::CodecSettings: return ReadUtf8String(track.CodecSettings, child);
      case mkvid::CodecInfoURL: return ReadNarrowString(track.CodecInfoURL, child);
      case mkvid::CodecDownloadURL: return ReadNarrowString(track.CodecDownloadURL, child);
      case mkvid::CodecDecodeAll: return track.CodecDecodeAll.Parse(child);
      case mkvid::TrackOverlay: return track.TrackOverlay.Parse(child);
      case mkvid::DefaultDuration:
      // Both IDs fill the same field. The meaning of an ID depends on its parent: 0x2383E3
      // directly in the entry is an integer in nanoseconds, but inside Video it is the
      // floating-point FrameRate.
      case mkvid::DefaultDurationAlt: return ParseInRange(track.DefaultDuration, child, Positive);
      case mkvid::TrackTimecodeScale: return track.TrackTimecodeScale.Parse(child);
      case mkvid::Video: return ParseVideo(track.Video, child);
      case mkvid::Audio: return ParseAudio(track.Audio, child);
      case mkvid::ContentEncodings: return ParseContentEncodings(track.ContentEncodings, child);
      case mkvid::LanguageBCP47: return ReadNarrowString(track.LanguageBCP47, child);
      // Each flag keeps "present" apart from its value: a HearingImpaired payload of 0 sets bit 2
      // in m_set and clears it in m_values, so IsSet is true and Value false.
      case mkvid::FlagForced: return track.Flags.Parse(CMkvTrackFlags::Forced, child);
      case mkvid::FlagHearingImpaired: return track.Flags.Parse(CMkvTrackFlags::HearingImpaired, child);
      case mkvid::FlagVisualImpaired: return track.Flags.Parse(CMkvTrackFlags::VisualImpaired, child);
      case mkvid::FlagOriginal: return track.Flags.Parse(CMkvTrackFlags::Original, child);
      case mkvid::FlagCommentary: return track.Flags.Parse(CMkvTrackFlags::Commentary, child);
      case mkvid::CodecDelay: return track.CodecDelay.Parse(child);
      case mkvid::SeekPreRoll: return track.SeekPreRoll.Parse(child);
      default: return S_OK;
    }
  });
  // Out of memory ends the entry at once, as decoding would need more memory. After any other
  // failure the fields read so far are still decoded, so codecPrivateDecoded matches CodecPrivate,
  // and the failure is then returned.
  if (hr == E_OUTOFMEMORY) return hr;
  // Must run exactly once per entry: the bytes are replaced in place, so a second run would try to
  // undo the encodings again on plain data.
  DecodeCodecPrivate(track, element);
  return hr;
}

}  // namespace

// Each Tracks element gets its own CMkvTracks record, so the entries of a file with several such
// elements are spread over several lists.
HRESULT ParseTracks(CMkvList<CMkvTracks>& tracks, CMkvElement& element) {
  return AppendRecord(tracks, element, [&](CMkvTracks& list) {  // listed even when empty
    return ForEachChild(element, [&](CMkvElement& child) -> HRESULT {
      if (child.id.value != mkvid::TrackEntry) return S_OK;
      return AppendRecord(list.entries, child, [&](CMkvTrackEntry& track) { return ParseTrackEntry(track, child); });
    });
  });
}

}  // namespace mkvparse
