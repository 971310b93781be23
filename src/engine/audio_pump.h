// The sound pump: the one thread per capture that writes the game sound, with the
// microphone mixed in, as interleaved 32-bit floats into FFmpeg's standard input.
// PumpCore is its arithmetic (mixing, resampling the microphone, push-to-talk, and
// holding the written frames to the capture's time line) with the time given from
// outside; run_audio_pump is the loop.
//
// The time line: frame k written to the pipe stands for the sound heard at
// zero + k / rate, where zero is the instant FFmpeg's picture input counts from.
// The first block whose time is known is placed on it (silence before it, or its
// older head dropped); afterwards every such block is measured against it and the
// pump repeats or drops frames, or jumps, to stay on it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <utility>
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
    // Measures every block it waits for against the time line and corrects; off,
    // only the first block is placed (a source that keeps its own pace).
    bool drift_control = true;
};

class PumpCore {
   public:
    using Time = std::chrono::steady_clock::time_point;

    // Measurements of the last second count; the latest-ending block of them tells
    // where the source stands (a late block only says that it was late).
    static constexpr std::chrono::milliseconds kWindow{1000};
    // Off the time line by more than this: jump back at once.
    static constexpr double kJump = 0.045;
    // By more than this: one frame a block; back within kSettled: none.
    static constexpr double kDrift = 0.015;
    static constexpr double kSettled = 0.005;
    // By more than this: the source is broken; the pump jumps and raises audio_fault.
    static constexpr double kFault = 1.0;
    // The microphone queue off its target by more than this: moved at once.
    static constexpr double kMicSlack = 0.06;

    // `zero`: the instant the first written frame stands for.
    PumpCore(const PumpConfig& config, Time zero);

    // One game block: `waited` when its time is known: its last frame stands for
    // `now` (when the source sent it). `queue` is the microphone's
    // (null without one); it is locked for the block. `present`, when given, is the
    // moment the block is mixed: the microphone's newest samples are from then, so the
    // queue is held at its target plus the time the block waited (more is dropped,
    // less is made up with silence), and the voice stays with the game sound however
    // far FFmpeg's reading lags. Returns the samples to write, valid until the next call.
    std::span<const float> process(std::span<const float> block, bool waited, Time now,
                                   bool ptt_down, MicQueue* queue,
                                   std::optional<Time> present = std::nullopt);

    int correction() const { return correction_; }
    std::uint64_t frames_out() const { return frames_out_; }
    double mic_position() const { return pos_; }
    // Frames still to insert (> 0) or to drop (< 0) to reach the time line.
    std::int64_t pending() const { return pending_; }

   private:
    // Seconds the sound written after `frames` more is ahead of the time line at `now`.
    double lag(std::size_t frames, Time now) const;
    void place(std::size_t frames, Time now, MicQueue* queue);
    void drift_step(std::size_t frames, Time now);
    void jump(double off);
    // The microphone samples the queue should hold for a block that waited `waited`
    // seconds; drops the excess or moves the read position back over the shortfall.
    double hold_mic(std::deque<float>& samples, double waited);
    PumpConfig config_;
    unsigned n_;
    Time zero_;
    std::uint64_t frames_out_ = 0;
    int correction_ = 0;
    bool placed_ = false;
    std::int64_t pending_ = 0;
    std::deque<std::pair<Time, double>> measured_;
    double pos_ = 0;
    double mic_rate_;
    double target_;
    std::size_t keep_;
    double backlog_;
    double ratio_;
    std::vector<float> out_;
};

// Runs until the game channel closes or the pipe breaks; closes the pipe and the
// channel on return. A block's last frame stands for the time its source sent it;
// what stands for a time before `zero` is dropped.
void run_audio_pump(std::shared_ptr<GameChannel> game_rx, std::uint16_t game_channels,
                    std::uint32_t game_rate, std::shared_ptr<MicQueue> mic_queue,
                    std::uint32_t mic_rate, bool include_game, MicMode mic_mode,
                    std::shared_ptr<std::atomic<bool>> ptt_down, bool split_tracks,
                    bool drift_control, UniqueFd pipe, PumpCore::Time zero);

// Writes all of `bytes`, retrying interruptions and partial writes. False on any
// other error (a closed pipe among them).
bool write_all(int fd, std::span<const unsigned char> bytes);

}  // namespace kestrava
