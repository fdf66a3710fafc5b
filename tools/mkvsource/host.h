// What differs between the native build and Windows: starting the platform, the ways to reach the
// source (host_native.cpp, host_windows.cpp; CMake picks one), and the terminal test.
#pragma once

#include <memory>
#include <string>

#include "args.h"
#include "platform/com_ptr.h"
#include "platform/win32.h"
#include "player.h"

namespace mkvtool {

// MFStartup (and COM on Windows); StopPlatform undoes it.
HRESULT StartPlatform();
void StopPlatform();

Way DefaultWay();
// False when this build cannot reach the source that way; `why` then says so.
bool WayAvailable(Way way, std::string& why);

// Opens `file` (a path as given on the command line) and returns a player over its source.
HRESULT OpenPlayer(Way way, const std::string& file, std::unique_ptr<Player>& player);
// The media source alone (the reader way gives the resolver's source), and how it was made.
HRESULT OpenMediaSource(Way way, const std::string& file, platform::ComPtr<IMFMediaSource>& source,
                        std::string& createdBy);

// Whether this build decodes through the platform (`samples --decode`, `decoders`): only on
// Windows, with the platform's own Media Foundation and decoders; else false with `why`.
bool DecodingAvailable(std::string& why);

bool StandardErrorIsTerminal();

// How often the event pump yields its thread before it sleeps waiting for an event
// (EventPump::SetYieldsBeforeWaiting): under Wine a wait and a wake are calls into Wine's server,
// which a short spin saves; natively a sleep and a wake cost little and the spin took about 30%
// of the tool's CPU in a full pull.
int EventWaitYields();

// The processor cores this process may run on (natively its affinity mask, so that a run pinned
// to a few cores counts those).
unsigned UsableCores();

}  // namespace mkvtool
