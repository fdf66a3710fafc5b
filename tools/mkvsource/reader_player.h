// The player over the platform's Source Reader (Windows): the reader starts the source, pulls the
// samples (ReadSample) and seeks (SetCurrentPosition); the tool only selects streams and reads.
#pragma once

#include <memory>
#include <string>

#include "platform/com_ptr.h"
#include "player.h"

namespace mkvtool {

HRESULT CreateReaderPlayer(platform::ComPtr<IMFMediaSource> source, std::string createdBy,
                           std::unique_ptr<Player>& player);

}  // namespace mkvtool
