// What a media source offers, read from its presentation descriptor: the file's duration and
// characteristics and, per stream, its identifier (the track number), media type and selection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace mkvtool {

struct StreamDescription {
  DWORD index = 0;  // in the presentation descriptor
  DWORD track = 0;  // the stream identifier
  GUID majorType{};
  GUID subtype{};
  bool selected = false;  // by default
  std::string codec;
  std::optional<UINT32> width, height;
  std::optional<UINT32> frameRateNumerator, frameRateDenominator;
  std::optional<UINT32> channels, sampleRate, bitsPerSample;
  std::string language, name;  // when the stream descriptor carries them
  bool trackDefault = false, trackForced = false;  // the track's flags, as the source reports them
  DWORD mediaTypeCount = 0;

  // "H.264/AVC, 320x240, 25 fps" / "AAC, 2 channels, 48000 Hz, eng"
  std::string FormatInWords() const;
};

struct MediaDescription {
  std::optional<UINT64> duration;  // 100 ns
  DWORD characteristics = 0;
  std::vector<StreamDescription> streams;
  std::string createdBy;  // which way and class made the source

  // "can seek, can pause"
  std::string CharacteristicsInWords() const;
};

HRESULT DescribeSource(IMFMediaSource* source, MediaDescription& description);
HRESULT DescribePresentation(IMFPresentationDescriptor* pd, MediaDescription& description);

}  // namespace mkvtool
