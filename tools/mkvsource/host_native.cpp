// The native build: the platform layer of this tree, and the byte stream handler linked in.
#include <unistd.h>

#include <cstdio>

#include "handler_open.h"
#include "host.h"
#include "mkv/mfsource/mkvbytestreamhandler.h"
#include "source_player.h"

namespace mkvtool {

HRESULT StartPlatform() { return MFStartup(MF_VERSION); }
void StopPlatform() { MFShutdown(); }

// Has to be a way that WayAvailable accepts, or a command line that names no way would end as a
// usage error.
Way DefaultWay() { return Way::Handler; }

bool WayAvailable(Way way, std::string& why) {
  if (way == Way::Handler) return true;
  why = std::string("--via ") + WayName(way) + " needs the platform's own Media Foundation (mkvsource.exe on Windows)";
  return false;
}

// The way is not looked at: the commands ask WayAvailable first, and it lets only Way::Handler
// through. On failure `player` is left as it was.
HRESULT OpenPlayer(Way, const std::string& file, std::unique_ptr<Player>& player) {
  platform::ComPtr<IMFByteStreamHandler> handler;
  HRESULT hr = CreateHandler(nullptr, IID_IMFByteStreamHandler, reinterpret_cast<void**>(&handler));
  if (FAILED(hr)) return hr;
  platform::ComPtr<IMFMediaSource> source;
  if (FAILED(hr = CreateSourceWithHandler(handler.Get(), file, source))) return hr;
  player = std::make_unique<SourcePlayer>(source, "handler: MKVByteStreamHandler (linked in)");
  return S_OK;
}

// isatty gives 0 for a redirected stream, such as a file or a pipe.
bool StandardErrorIsTerminal() { return isatty(fileno(stderr)) != 0; }

}  // namespace mkvtool
