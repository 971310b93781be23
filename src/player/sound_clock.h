// The arithmetic of the player's sound callback, free of devices and threads: a
// fixed-size queue of interleaved stereo samples, and the clock that takes frames
// from it in step with the media clock (catching up when late, padding with
// silence when ahead, silent while the clock is held and inside mute ranges).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "player/edit_ranges.h"

namespace kestrava {

// Interleaved left/right float samples, allocated once.
class PcmRing {
   public:
    explicit PcmRing(std::size_t capacity_samples);

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return data_.size(); }
    // Appends what fits; returns the samples taken.
    std::size_t push(std::span<const float> samples);
    // The oldest frame; false with fewer than 2 samples.
    bool pop_frame(float& left, float& right);
    // Removes up to `frames` whole frames; returns how many went.
    std::size_t drop_frames(std::size_t frames);

   private:
    std::vector<float> data_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

struct SoundClockSetup {
    std::vector<EditRange> mutes;
    double base = 0.0;  // media time of the run's first sample
    double speed = 1.0;
    std::uint32_t rate = 48000;
};

class SoundClock {
   public:
    explicit SoundClock(SoundClockSetup setup);

    // One device callback: fills `out` (frames of `channels` samples; the last
    // may be short) from `buffer`. `elapsed` is seconds since the clock started,
    // none while it is held; `latency_ns` the stream's latency; `gain` 0 when
    // muted. No allocation.
    void fill(std::span<float> out, unsigned channels, PcmRing& buffer,
              std::optional<double> elapsed, std::int64_t latency_ns, float gain);

    // Stereo frames taken from the buffer so far, played or dropped.
    std::uint64_t played() const { return played_; }

   private:
    // Media time of the frame taken after `played` others.
    double media_time(std::uint64_t played) const;
    // Whether a mute range may hold one of `frames` frames taken from `first` on.
    bool mutes_reached(std::uint64_t first, std::size_t frames) const;

    SoundClockSetup setup_;
    std::uint64_t played_ = 0;
    bool aligned_ = false;     // the first sound after the start met the clock
    bool realigning_ = false;  // ahead of the clock: silence until back in step
};

}  // namespace kestrava
