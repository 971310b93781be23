// The sound pump: the one thread per capture that writes the game sound, with the
// microphone mixed in, as interleaved 32-bit floats into FFmpeg's standard input.
// PumpCore is its arithmetic (mixing, resampling the microphone, push-to-talk,
// drift correction) with the time given from outside; run_audio_pump is the loop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/audio_sources.h"
#include "engine/settings.h"
#include "platform/unique_fd.h"

namespace kestrava {

struct PumpConfig {
    std::uint16_t channels = 2;
    std::uint32_t game_rate = 48000;
    bool has_mic = false;
    std::uint32_t mic_rate = 0;  // with has_mic
    bool include_game = true;
    MicMode mic_mode = MicMode::Off;
    bool split_tracks = false;
    bool drift_control = true;
};

class PumpCore {
   public:
    using Time = std::chrono::steady_clock::time_point;
    PumpCore(const PumpConfig& config, Time start);

    // One game block: `waited` when the pump had to wait for it. `queue` is the
    // microphone's (null without one); it is locked for the block. Returns the
    // samples to write, valid until the next call.
    std::span<const float> process(std::span<const float> block, bool waited, Time now,
                                   bool ptt_down, MicQueue* queue);

    int correction() const { return correction_; }
    std::uint64_t frames_out() const { return frames_out_; }
    double mic_position() const { return pos_; }

   private:
    void drift_step(Time now);
    PumpConfig config_;
    unsigned n_;
    Time start_;
    std::uint64_t frames_out_ = 0;
    int correction_ = 0;
    double baseline_ = 0;
    bool measured_ = false;
    double pos_ = 0;
    double mic_rate_;
    double target_;
    std::size_t keep_;
    double backlog_;
    double ratio_;
    std::vector<float> out_;
};

// Runs until the game channel closes or the pipe breaks; closes the pipe and the
// channel on return.
void run_audio_pump(std::shared_ptr<GameChannel> game_rx, std::uint16_t game_channels,
                    std::uint32_t game_rate, std::shared_ptr<MicQueue> mic_queue,
                    std::uint32_t mic_rate, bool include_game, MicMode mic_mode,
                    std::shared_ptr<std::atomic<bool>> ptt_down, bool split_tracks,
                    bool drift_control, UniqueFd pipe);

// Writes all of `bytes`, retrying interruptions and partial writes. False on any
// other error (a closed pipe among them).
bool write_all(int fd, std::span<const unsigned char> bytes);

}  // namespace kestrava
