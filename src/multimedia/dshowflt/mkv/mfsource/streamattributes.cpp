/*
 * Copies a track's language, name and default and forced flags onto a Media Foundation stream
 * descriptor, one attribute at a time; the first call that fails stops the rest, and its HRESULT
 * is returned.
 */
#include "mkv/mfsource/streamattributes.h"

#include <string>

#include "mkv/demux/qzmkvdmxcore.h"
#include "mkv/mfsource/languagetag.h"

namespace mfsource {

HRESULT SetStreamAttributes(IMFStreamDescriptor* descriptor, const CMkvTrackEntry& track, int outputKind) {
  HRESULT hr = S_OK;
  const std::string tag = LanguageTag(track.LanguageBCP47, track.Language);
  // An empty tag leaves MF_SD_LANGUAGE unset and hr at S_OK, so the steps below still run.
  if (!tag.empty()) {
    const std::basic_string<WCHAR> wide(tag.begin(), tag.end());  // ASCII only
    hr = descriptor->SetString(MF_SD_LANGUAGE, wide.c_str());
  }
  if (SUCCEEDED(hr) && !track.Name.empty()) hr = descriptor->SetString(MF_SD_STREAM_NAME, track.Name.c_str());
  if (SUCCEEDED(hr)) hr = descriptor->SetUINT32(MKV_SD_TRACK_DEFAULT, track.FlagDefault.value != 0);
  if (SUCCEEDED(hr)) hr = descriptor->SetUINT32(MKV_SD_TRACK_FORCED, track.Flags.Value(CMkvTrackFlags::Forced));
  if (SUCCEEDED(hr) && (outputKind == kOutputAudio || outputKind == kOutputSubtitle))
    hr = descriptor->SetUINT32(MF_SD_MUTUALLY_EXCLUSIVE, TRUE);
  return hr;
}

}  // namespace mfsource
