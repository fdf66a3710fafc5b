// H.264 and HEVC: MFVideoFormat_H264 / MFVideoFormat_HEVC, whose decoders take Annex B byte
// streams. The configuration record (ISO/IEC 14496-15) gives the NAL unit length size, the
// profile and level, and the parameter sets: in Annex B form they are the sequence header and go
// in band in front of every key frame, so that a decoder finds them wherever it starts.
//
// A record that lies about its counts or sizes gives the parameter sets that are whole; one too
// short to give the length size describes nothing (the track is left out).
#include <vector>

#include "mkv/mftypes/builders.h"

namespace mftypes {
namespace {

constexpr BYTE kStartCode[4] = {0, 0, 0, 1};

void AppendUnit(std::vector<BYTE>& out, Bytes unit) {
  out.insert(out.end(), kStartCode, kStartCode + sizeof(kStartCode));
  out.insert(out.end(), unit.begin(), unit.end());
}

// `count` units from `position` on, each behind a 16-bit length; stops at the first that is not
// whole (false then). Empty units are skipped.
bool TakeUnits(Bytes record, size_t& position, size_t count, std::vector<Bytes>& units) {
  for (size_t i = 0; i < count; ++i) {
    if (record.size() - position < 2) return false;
    const size_t length = ReadBE16(record, position);
    if (record.size() - position - 2 < length) return false;
    if (length) units.push_back(record.subspan(position + 2, length));
    position += 2 + length;
  }
  return true;
}

HRESULT SetH26xType(const CMkvTrackEntry& track, IMFMediaType* type, const GUID& subtype,
                    const std::vector<BYTE>& header, UINT32 profile, UINT32 level) {
  HRESULT hr = SetCompressedVideo(track, type, subtype);
  if (SUCCEEDED(hr)) hr = SetBlobIfAny(type, MF_MT_MPEG_SEQUENCE_HEADER, header);
  if (SUCCEEDED(hr) && profile) hr = type->SetUINT32(MF_MT_MPEG2_PROFILE, profile);
  if (SUCCEEDED(hr) && level) hr = type->SetUINT32(MF_MT_MPEG2_LEVEL, level);
  return hr;
}

}  // namespace

// "V_MPEG4/ISO/AVC": an AVCDecoderConfigurationRecord. MF_MT_MPEG2_PROFILE and _LEVEL take
// profile_idc and level_idc (the eAVEncH264VProfile and eAVEncH264VLevel values are those).
HRESULT BuildH264(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout) {
  const Bytes record = track.CodecPrivate.span();
  if (record.size() < 5 || record[0] != 1) return S_FALSE;
  std::vector<Bytes> sps, pps;
  size_t position = 5;
  if (record.size() > 5) {
    position = 6;
    if (TakeUnits(record, position, record[5] & 0x1F, sps) && position < record.size()) {
      const size_t ppsCount = record[position++];
      TakeUnits(record, position, ppsCount, pps);
    }
  }
  try {
    layout.kind = SampleLayout::Kind::kAnnexB;
    layout.lengthSize = (record[4] & 3u) + 1;
    layout.parameterSets.clear();
    for (Bytes unit : sps) AppendUnit(layout.parameterSets, unit);
    for (Bytes unit : pps) AppendUnit(layout.parameterSets, unit);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return SetH26xType(track, type, MFVideoFormat_H264, layout.parameterSets, record[1], record[3]);
}

// "V_MPEGH/ISO/HEVC": an HEVCDecoderConfigurationRecord: 22 fixed bytes, the array count, then
// arrays of units by type. The sequence header holds the VPS, SPS and PPS in that order.
HRESULT BuildHevc(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout) {
  const Bytes record = track.CodecPrivate.span();
  constexpr size_t kFixed = 23;
  if (record.size() < 22) return S_FALSE;
  enum { kVps = 32, kSps = 33, kPps = 34 };
  std::vector<Bytes> sets[3];
  if (record.size() >= kFixed) {
    size_t position = kFixed;
    for (size_t array = 0, arrays = record[22]; array < arrays; ++array) {
      if (record.size() - position < 3) break;
      const unsigned unitType = record[position] & 0x3F;
      const size_t count = ReadBE16(record, position + 1);
      position += 3;
      std::vector<Bytes> units;
      const bool whole = TakeUnits(record, position, count, units);
      if (unitType >= kVps && unitType <= kPps) sets[unitType - kVps].insert(sets[unitType - kVps].end(), units.begin(), units.end());
      if (!whole) break;
    }
  }

  // MF_MT_MPEG2_PROFILE takes eAVEncH265VProfile: Main (profile_idc 1) 1, Main 10 (2) 2, Main
  // Still Picture (3) 20; format range extensions at 4:2:0 12 bits 3. A record that names no
  // profile is taken by its bit depth at 4:2:0.
  const unsigned profileIdc = record[1] & 0x1F;
  const unsigned chromaFormat = record[16] & 3, bitDepth = (record[17] & 7u) + 8;
  UINT32 profile = 0;
  if (profileIdc == 1) profile = 1;
  else if (profileIdc == 2) profile = 2;
  else if (profileIdc == 3) profile = 20;
  else if (chromaFormat == 1 && bitDepth == 8) profile = 1;
  else if (chromaFormat == 1 && bitDepth == 10) profile = 2;
  else if (chromaFormat == 1 && bitDepth == 12) profile = 3;
  try {
    layout.kind = SampleLayout::Kind::kAnnexB;
    layout.lengthSize = (record[21] & 3u) + 1;
    layout.parameterSets.clear();
    for (const std::vector<Bytes>& units : sets)
      for (Bytes unit : units) AppendUnit(layout.parameterSets, unit);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // eAVEncH265VLevel values are general_level_idc (30 times the level).
  return SetH26xType(track, type, MFVideoFormat_HEVC, layout.parameterSets, profile, record[12]);
}

}  // namespace mftypes
