// The Media Foundation type a track gets, and readers for its attributes.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "mkv/mediatypes/track_fixture.h"
#include "mkv/mftypes/mftypes.h"

namespace mftype_test {

using mediatype_test::Bytes;
using mediatype_test::Join;
using mediatype_test::SetFloat;
using mediatype_test::SetUInt;
using mediatype_test::Track;

// Keeps the result code beside the stream. type() lends its pointer without adding a reference, so
// the Built must outlive each use of it.
struct Built {
  HRESULT hr = E_FAIL;
  mftypes::StreamType stream;
  IMFMediaType* type() const { return stream.type.Get(); }
};

// Checks nothing itself: a test asserts hr before it reads attributes, or expects S_FALSE for a
// track without a type.
inline Built Build(const CMkvTrackEntry& track) {
  Built built;
  built.hr = mftypes::BuildStreamType(track, built.stream);
  return built;
}

// nullopt stands for a null type, a missing key or a value stored as another type, so a test can
// tell an absent attribute from one set to 0.
inline std::optional<UINT32> U32(IMFMediaType* type, REFGUID key) {
  UINT32 value = 0;
  if (!type || FAILED(type->GetUINT32(key, &value))) return std::nullopt;
  return value;
}
inline std::optional<GUID> Guid(IMFMediaType* type, REFGUID key) {
  GUID value{};
  if (!type || FAILED(type->GetGUID(key, &value))) return std::nullopt;
  return value;
}
// Asks for the size first, since the buffer must be large enough before GetBlob copies into it.
inline std::optional<Bytes> Blob(IMFMediaType* type, REFGUID key) {
  UINT32 size = 0;
  if (!type || FAILED(type->GetBlobSize(key, &size))) return std::nullopt;
  Bytes value(size);
  if (FAILED(type->GetBlob(key, value.data(), size, &size))) return std::nullopt;
  return value;
}
// A packed pair (frame size, ratios) as {high, low}.
inline std::optional<std::pair<UINT32, UINT32>> Pair(IMFMediaType* type, REFGUID key) {
  UINT64 value = 0;
  if (!type || FAILED(type->GetUINT64(key, &value))) return std::nullopt;
  // The first value sits in the upper 32 bits, and the cast cuts the second out of the lower: (320
  // << 32) | 240 gives {320, 240}.
  return std::make_pair(static_cast<UINT32>(value >> 32), static_cast<UINT32>(value));
}
// Lets a macro argument name a pair without braces, whose comma would split it.
inline std::pair<UINT32, UINT32> P(UINT32 a, UINT32 b) { return {a, b}; }

inline CMkvTrackEntry VideoTrack(const std::string& id, const Bytes& codecPrivate, uint64_t width = 320,
                                 uint64_t height = 240) {
  CMkvTrackEntry track = Track(id, codecPrivate);
  SetUInt(track.TrackType, 1);
  SetUInt(track.Video.PixelWidth, width);
  SetUInt(track.Video.PixelHeight, height);
  return track;
}

// Bit depth and output rate are not set here; tests that need them set them on the returned entry
// before Build.
inline CMkvTrackEntry AudioTrack(const std::string& id, const Bytes& codecPrivate, double rate, uint64_t channels) {
  CMkvTrackEntry track = Track(id, codecPrivate);
  SetUInt(track.TrackType, 2);
  SetFloat(track.Audio.SamplingFrequency, rate);
  SetUInt(track.Audio.Channels, channels);
  return track;
}

}  // namespace mftype_test
