// "A_VORBIS" and "A_VORBIS2": the three Vorbis header packets (identification, comment, setup),
// Xiph-laced in the codec private data, rebuilt into one record: channels, rate, bit depth, the
// three packet sizes, then the packets.
#include <cstring>

#include "mkv/mediatypes/audio_builders.h"
#include "mkv/mediatypes/audio_mediatypes.h"
#include "mkv/mediatypes/xiph_lacing.h"

namespace mediatypes {

namespace {

struct VorbisRecordHeader {
  uint32_t Channels;
  uint32_t SamplesPerSec;
  uint32_t BitsPerSample;
  uint32_t HeaderSize[3];
};
static_assert(sizeof(VorbisRecordHeader) == 24);

}  // namespace

HRESULT BuildVorbisType(const CMkvTrackEntry& track, CMediaType& type, const GUID& subtype, const GUID& format) {
  const Bytes data = track.CodecPrivate.span();
  XiphPackets packets;
  if (!ReadXiphLacing(data, packets) || packets.count != 3) return S_FALSE;
  const size_t payload = data.size() - packets.lacingBytes;  // the three packets back to back
  if (payload > 0xFFFFFFFFu - sizeof(VorbisRecordHeader)) return E_OUTOFMEMORY;

  type.majortype = MEDIATYPE_Audio;
  type.subtype = subtype;
  type.SetFormatType(&format);
  BYTE* block = type.AllocZeroedFormat(static_cast<ULONG>(sizeof(VorbisRecordHeader) + payload));
  if (!block) return E_OUTOFMEMORY;
  VorbisRecordHeader header{};
  header.Channels = static_cast<uint32_t>(track.Audio.Channels.value);
  header.SamplesPerSec = TruncateSaturated<uint32_t>(track.Audio.SamplingFrequency.value);
  header.BitsPerSample = static_cast<uint32_t>(track.Audio.BitDepth.value);
  for (int i = 0; i < 3; ++i) header.HeaderSize[i] = static_cast<uint32_t>(packets.sizes[i]);
  std::memcpy(block, &header, sizeof header);
  if (payload != 0) std::memcpy(block + sizeof header, data.data() + packets.lacingBytes, payload);
  type.SetSampleSize(kAudioBufferSize);
  return S_OK;
}

}  // namespace mediatypes
