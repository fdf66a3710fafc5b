// The native build: the platform layer of this tree, and the byte stream handler linked in.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>

#include "handler_open.h"
#include "host.h"
#include "mkv/mfsource/mkvbytestreamhandler.h"
#include "source_player.h"

namespace mkvtool {

// One heap for every thread of the tool, as a Windows process has, set before the platform
// starts its threads. The C library's default gives each thread a heap of its own: the work-queue
// threads take turns at reading frames, each one's heap keeps the frames freed into it for its
// own next allocations, and the pull of the 4-track file peaked about 1 MiB higher (8.7 MiB
// against 7.7) at the same speed.
HRESULT StartPlatform() {
  mallopt(M_ARENA_MAX, 1);
  return MFStartup(MF_VERSION);
}
void StopPlatform() { MFShutdown(); }

// Has to be a way that WayAvailable accepts, or a command line that names no way would end as a
// usage error.
Way DefaultWay() { return Way::Handler; }

bool WayAvailable(Way way, std::string& why) {
  if (way == Way::Handler) return true;
  why = std::string("--via ") + WayName(way) + " needs the platform's own Media Foundation (mkvsource.exe on Windows)";
  return false;
}

HRESULT OpenMediaSource(Way, const std::string& file, platform::ComPtr<IMFMediaSource>& source,
                        std::string& createdBy) {
  platform::ComPtr<IMFByteStreamHandler> handler;
  HRESULT hr = CreateHandler(nullptr, IID_IMFByteStreamHandler, reinterpret_cast<void**>(&handler));
  if (FAILED(hr)) return hr;
  if (FAILED(hr = CreateSourceWithHandler(handler.Get(), file, source))) return hr;
  createdBy = "handler: MKVByteStreamHandler (linked in)";
  return S_OK;
}

HRESULT OpenPlayer(Way way, const std::string& file, std::unique_ptr<Player>& player) {
  platform::ComPtr<IMFMediaSource> source;
  std::string createdBy;
  const HRESULT hr = OpenMediaSource(way, file, source, createdBy);
  if (FAILED(hr)) return hr;
  player = std::make_unique<SourcePlayer>(source, createdBy);
  return S_OK;
}

bool DecodingAvailable(std::string& why) {
  why = "decoding needs the platform's Media Foundation and its decoders: run mkvsource.exe on Windows "
        "(this build has the linked-in source only)";
  return false;
}

// isatty gives 0 for a redirected stream, such as a file or a pipe.
bool StandardErrorIsTerminal() { return isatty(fileno(stderr)) != 0; }

int EventWaitYields() { return 0; }

unsigned UsableCores() { return platform::UsableCores(); }

}  // namespace mkvtool
