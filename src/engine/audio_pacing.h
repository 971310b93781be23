// The timing rules that keep a game sound source continuous in real time, free of
// threads and clocks so they can be driven with made-up times: the pacer of the
// system sound (silence after 40 ms of quiet, one repeated frame per late block),
// the pacer of one application's sound, the mixer of that application's several
// streams, and the microphone's downmix to mono.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <vector>

#include "engine/block_channel.h"

namespace kestrava {

using PaceTime = std::chrono::steady_clock::time_point;

// LoopbackFeed's bookkeeping for one source at `rate` frames a second. Its limits
// are counted in the source's hand-over period; they are given below for 20 ms.
class LoopbackPacer {
   public:
    LoopbackPacer(std::uint32_t rate, std::uint16_t channels, PaceTime start,
                  std::chrono::milliseconds period = std::chrono::milliseconds(20));

    // A block arrived at `now`: one copy of its last frame is appended when the
    // source is more than 20 ms behind; the block's frames are counted as sent.
    void on_block(GameBlock& block, PaceTime now);

    // After a block or a time-out: the frames of silence to send now (0: none).
    // A source more than 5 s behind jumps forward instead and sets *fault.
    std::uint64_t silence_due(PaceTime now, bool* fault);
    void sent_silence(std::uint64_t frames) { sent_ += frames; }
    // The first instant at which silence_due can give silence or a fault when no block
    // comes before it: the caller sleeps until then instead of asking every few ms.
    PaceTime next_check() const;

    std::uint64_t sent() const { return sent_; }
    unsigned channels() const { return channels_; }

   private:
    double expected(PaceTime now) const;
    double rate_;
    unsigned channels_;
    PaceTime start_;
    PaceTime last_;
    std::uint64_t sent_ = 0;
    double period_;                   // seconds
    std::chrono::nanoseconds quiet_;  // two periods
};

// The steps of one application-sound tick at 48000 Hz stereo: given the tick's
// mixed block, adds silence, a repeated frame or removes one, and counts.
class AppSoundPacer {
   public:
    explicit AppSoundPacer(PaceTime start);
    // Adjusts `block` in place; *fault is set when the source fell 5 s behind.
    void tick(GameBlock& block, PaceTime now, bool* fault);
    std::uint64_t sent() const { return sent_; }

   private:
    PaceTime start_;
    PaceTime last_data_;
    std::uint64_t sent_ = 0;
};

// The streams of one application's several sink inputs: one FIFO each (at most
// 100 ms, the oldest dropped). Each tick takes from the inputs that delivered in
// the last 40 ms as many frames as the shortest of them holds (one such input:
// all of it) and sums them; quiet inputs add nothing.
class AppMixer {
   public:
    static constexpr std::size_t kMaxFrames = 4800;  // 100 ms at 48000 Hz

    void add(std::uint32_t input, std::span<const float> stereo, PaceTime now);
    void remove(std::uint32_t input);
    GameBlock mix(PaceTime now);

   private:
    struct Fifo {
        std::deque<float> samples;  // interleaved stereo
        PaceTime last{};
    };
    std::map<std::uint32_t, Fifo> inputs_;
};

// Each frame of `channels` samples becomes their mean, appended to `out`.
void downmix_to_mono(std::span<const float> samples, unsigned channels, std::deque<float>& out);

}  // namespace kestrava
