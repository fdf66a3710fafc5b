// Subtitles: MFMediaType_Subtitle with the MFSubtitleFormat_* subtypes; the codec private data
// (SSA/ASS script header, VobSub index, WebVTT file header) as MF_MT_USER_DATA. Samples are the
// blocks as stored: one event, cue, segment or SPU packet each.
#include "mkv/mftypes/builders.h"

namespace mftypes {
namespace {

HRESULT BuildSubtitle(const CMkvTrackEntry& track, IMFMediaType* type, const GUID& subtype) {
  HRESULT hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Subtitle);
  if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, subtype);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, 0);
  if (SUCCEEDED(hr)) hr = SetBlobIfAny(type, MF_MT_USER_DATA, track.CodecPrivate.span());
  return hr;
}

}  // namespace

// "S_TEXT/UTF8", "S_TEXT/ASCII": plain text lines.
HRESULT BuildTextSubtitle(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  return BuildSubtitle(track, type, MFSubtitleFormat_SRT);
}
// "S_TEXT/SSA", "S_TEXT/ASS" and the old "S_SSA", "S_ASS".
HRESULT BuildSsaSubtitle(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  return BuildSubtitle(track, type, MFSubtitleFormat_SSA);
}
HRESULT BuildVobSub(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  return BuildSubtitle(track, type, MFSubtitleFormat_VobSub);
}
HRESULT BuildPgs(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  return BuildSubtitle(track, type, MFSubtitleFormat_PGS);
}
// "S_TEXT/WEBVTT" and WebM's "D_WEBVTT/SUBTITLES", "/CAPTIONS", "/DESCRIPTIONS".
HRESULT BuildWebVtt(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  return BuildSubtitle(track, type, MFSubtitleFormat_WebVTT);
}

}  // namespace mftypes
