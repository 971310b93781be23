#include "engine/audio_pump.h"

#include <utility>

namespace kestrava {

// Until the mixing is built the pump only drains the game channel; the pipe
// closes when it returns, which ends FFmpeg's sound input.
void run_audio_pump(std::shared_ptr<GameChannel> game_rx, std::uint16_t, std::uint32_t,
                    std::shared_ptr<MicQueue>, std::uint32_t, bool, MicMode,
                    std::shared_ptr<std::atomic<bool>>, bool, bool, UniqueFd pipe) {
    if (game_rx) {
        while (game_rx->receive()) {
        }
    }
    pipe.reset();
}

}  // namespace kestrava
