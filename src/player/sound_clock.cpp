#include "player/sound_clock.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kestrava {
namespace {

// Frames the media clock says should have been taken by now: (elapsed + latency)
// × rate, 0 for anything negative or not a number, saturating at the top.
std::uint64_t expected_frames(double elapsed, std::int64_t latency_ns, std::uint32_t rate) {
    // Each part in frames first, so that 0.3 s + 40 ms at 48 kHz is 16320, not 16319.
    const double clock = std::max(elapsed, 0.0) * rate;
    const double latency = static_cast<double>(std::max<std::int64_t>(latency_ns, 0)) * rate / 1e9;
    const double frames = clock + latency;
    if (!(frames > 0.0)) return 0;
    // 2^64 as a double; anything at or above it saturates.
    constexpr double kLimit = 18446744073709551616.0;
    if (frames >= kLimit) return UINT64_MAX;
    return static_cast<std::uint64_t>(frames);
}

}  // namespace

PcmRing::PcmRing(std::size_t capacity_samples) : data_(capacity_samples) {}

std::size_t PcmRing::push(std::span<const float> samples) {
    const std::size_t count = std::min(samples.size(), data_.size() - size_);
    std::size_t at = (head_ + size_) % std::max<std::size_t>(data_.size(), 1);
    for (std::size_t i = 0; i < count; ++i) {
        data_[at] = samples[i];
        if (++at == data_.size()) at = 0;
    }
    size_ += count;
    return count;
}

bool PcmRing::pop_frame(float& left, float& right) {
    if (size_ < 2) return false;
    left = data_[head_];
    if (++head_ == data_.size()) head_ = 0;
    right = data_[head_];
    if (++head_ == data_.size()) head_ = 0;
    size_ -= 2;
    return true;
}

std::size_t PcmRing::drop_frames(std::size_t frames) {
    const std::size_t count = std::min(frames, size_ / 2);
    if (count == 0) return 0;
    head_ = (head_ + count * 2) % data_.size();
    size_ -= count * 2;
    return count;
}

SoundClock::SoundClock(SoundClockSetup setup) : setup_(std::move(setup)) {}

void SoundClock::fill(std::span<float> out, unsigned channels, PcmRing& buffer,
                      std::optional<double> elapsed, std::int64_t latency_ns, float gain) {
    // Held: the picture has not started yet, so neither has the sound.
    if (!elapsed || channels == 0) {
        std::ranges::fill(out, 0.0f);
        return;
    }

    const std::uint32_t rate = setup_.rate;
    const std::uint64_t tolerance = rate / 20;
    const std::uint64_t expected = expected_frames(*elapsed, latency_ns, rate);
    const auto drop_to_expected = [&] {
        if (played_ < expected) played_ += buffer.drop_frames(expected - played_);
    };
    if (!aligned_) {
        // The first sound after the start lines up exactly with the clock; until
        // samples arrive there is nothing to line up.
        drop_to_expected();
        aligned_ = played_ >= expected && buffer.size() >= 2;
    } else if (expected > played_ && expected - played_ > tolerance) {
        drop_to_expected();
    } else if (played_ > expected && played_ - expected > tolerance) {
        realigning_ = true;
    }

    // Ahead of the clock (a fast device): silence until the clock has caught up,
    // taking nothing meanwhile.
    const std::size_t frames = (out.size() + channels - 1) / channels;
    std::uint64_t silence = 0;
    if (realigning_) {
        silence = played_ > expected ? played_ - expected : 0;
        if (silence <= frames) realigning_ = false;
    }

    const bool check_mutes = mutes_reached(played_, frames);
    for (std::size_t at = 0; at < out.size(); at += channels) {
        float l = 0.0f;
        float r = 0.0f;
        if (silence > 0) {
            --silence;
        } else if (buffer.pop_frame(l, r)) {
            const bool muted =
                check_mutes && range_at(setup_.mutes, media_time(played_)) != nullptr;
            ++played_;
            l = muted ? 0.0f : l * gain;
            r = muted ? 0.0f : r * gain;
        }
        if (channels == 1) {
            out[at] = (l + r) * 0.5f;
        } else if (channels == 2) {
            out[at] = l;
            if (at + 1 < out.size()) out[at + 1] = r;
        } else {
            const std::size_t frame_end = std::min(out.size(), at + channels);
            for (std::size_t i = at; i < frame_end; ++i) {
                const std::size_t channel = i - at;
                out[i] = channel == 0 ? l : channel == 1 ? r : 0.0f;
            }
        }
    }
}

double SoundClock::media_time(std::uint64_t played) const {
    if (setup_.rate == 0) return setup_.base;
    return setup_.base + static_cast<double>(played) / setup_.rate * setup_.speed;
}

bool SoundClock::mutes_reached(std::uint64_t first, std::size_t frames) const {
    if (setup_.mutes.empty()) return false;
    // Media time only grows within a call at a positive speed, so a range that
    // misses [from, to] cannot hold any frame of it; otherwise check every frame.
    if (!(setup_.speed > 0.0)) return true;
    const double from = media_time(first);
    const double to = media_time(first + frames);
    return std::ranges::any_of(
        setup_.mutes, [&](const EditRange& r) { return !(r.start > to || r.end <= from); });
}

}  // namespace kestrava
