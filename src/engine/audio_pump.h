// The sound pump: the one thread per capture that writes the game sound, with the
// microphone mixed in, as interleaved 32-bit floats into FFmpeg's standard input.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/audio_sources.h"
#include "engine/settings.h"
#include "platform/unique_fd.h"

namespace kestrava {

// Runs until the game channel closes or the pipe breaks; closes the pipe on return.
void run_audio_pump(std::shared_ptr<GameChannel> game_rx, std::uint16_t game_channels,
                    std::uint32_t game_rate, std::shared_ptr<MicQueue> mic_queue,
                    std::uint32_t mic_rate, bool include_game, MicMode mic_mode,
                    std::shared_ptr<std::atomic<bool>> ptt_down, bool split_tracks,
                    bool drift_control, UniqueFd pipe);

}  // namespace kestrava
