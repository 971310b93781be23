/*
 * Keeps captured sound in step with the clock by comparing the frames sent with the frames due
 * since the start. LoopbackPacer repeats a frame on a late block and tells its caller how much
 * silence is due and when to look again. For application sound, AppMixer sums the inputs' queues
 * into one block, which AppSoundPacer then pads, stretches or trims. Times are passed in by the
 * caller, and the counts carry over from call to call.
 */
#include "engine/audio_pacing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrava {

namespace {

double seconds_between(PaceTime from, PaceTime to) {
    return std::chrono::duration<double>(to - from).count();
}

constexpr auto kQuiet = std::chrono::milliseconds(40);

}  // namespace

LoopbackPacer::LoopbackPacer(std::uint32_t rate, std::uint16_t channels, PaceTime start,
                             std::chrono::milliseconds period)
    : rate_(static_cast<double>(rate)),
      channels_(channels ? channels : 1),
      start_(start),
      last_(start),
      period_(std::chrono::duration<double>(period).count()),
      quiet_(2 * period) {}

double LoopbackPacer::expected(PaceTime now) const { return seconds_between(start_, now) * rate_; }

void LoopbackPacer::on_block(GameBlock& block, PaceTime now) {
    // The lag is taken before this block is counted. Above one period, the last whole frame is
    // repeated, so drift is made up one frame per block.
    if (expected(now) - static_cast<double>(sent_) > period_ * rate_ && block.size() >= channels_) {
        const std::size_t at = block.size() / channels_ * channels_ - channels_;
        for (unsigned c = 0; c < channels_; ++c) block.push_back(block[at + c]);
    }
    last_ = now;
    sent_ += block.size() / channels_;
}

std::uint64_t LoopbackPacer::silence_due(PaceTime now, bool* fault) {
    const double elapsed = expected(now);
    const double deficit = elapsed - static_cast<double>(sent_);
    // At 48000 Hz with a 10 ms period, silence waits for 20 ms without a block or a lag of 1200
    // frames.
    if (now - last_ < quiet_ && deficit < 2.5 * period_ * rate_) return 0;
    // More than five seconds behind is not filled: the count jumps to the present and the fault is
    // reported.
    if (deficit > 5 * rate_) {
        sent_ = static_cast<std::uint64_t>(elapsed);
        if (fault) *fault = true;
        return 0;
    }
    if (deficit <= period_ * rate_) return 0;
    // Half a period is left unfilled: a lag of 1200 frames gives 1200 - 240 = 960. The count
    // itself grows in on_block.
    return static_cast<std::uint64_t>(std::max(0.0, std::floor(deficit - 0.5 * period_ * rate_)));
}

PaceTime LoopbackPacer::next_check() const {
    // The instant the deficit reaches `seconds` of sound; it only grows while nothing
    // is sent.
    const auto deficit_at = [this](double seconds) {
        const double at = (static_cast<double>(sent_) + seconds * rate_) / rate_;
        return start_ +
               std::chrono::duration_cast<PaceTime::duration>(std::chrono::duration<double>(at));
    };
    // Silence needs the deficit past one period, and either two periods of quiet or
    // two and a half behind.
    return std::max(std::min(last_ + quiet_, deficit_at(2.5 * period_)), deficit_at(period_));
}

AppSoundPacer::AppSoundPacer(PaceTime start) : start_(start), last_data_(start) {}

void AppSoundPacer::tick(GameBlock& block, PaceTime now, bool* fault) {
    bool quiet = false;
    if (!block.empty()) {
        last_data_ = now;
    } else {
        quiet = now - last_data_ > kQuiet;
    }
    std::int64_t total = static_cast<std::int64_t>(sent_ + block.size() / 2);
    const double deficit = seconds_between(start_, now) * 48000.0 - static_cast<double>(total);
    if (deficit > 240000) {
        total += static_cast<std::int64_t>(deficit);
        if (fault) *fault = true;
    } else if (deficit > 2400 || (quiet && deficit > 960)) {
        // Leaves a lag of 480 frames, 10 ms: 3000 behind adds 2520 frames, or 5040 floats.
        const auto m = static_cast<std::size_t>(std::max(0.0, std::floor(deficit - 480)));
        block.insert(block.end(), 2 * m, 0.0f);
        total += static_cast<std::int64_t>(m);
    } else if (deficit > 960 && block.size() >= 2) {
        const std::size_t at = block.size() / 2 * 2 - 2;
        block.push_back(block[at]);
        block.push_back(block[at + 1]);
        total += 1;
    } else if (deficit < -960 && block.size() >= 2) {
        // More than 20 ms ahead, one frame is dropped per block.
        block.resize(block.size() / 2 * 2 - 2);
        total -= 1;
    }
    sent_ = static_cast<std::uint64_t>(std::max<std::int64_t>(total, 0));
}

void AppMixer::add(std::uint32_t input, std::span<const float> stereo, PaceTime now) {
    Fifo& fifo = inputs_[input];
    // Cuts an odd trailing sample so left and right never swap.
    fifo.samples.insert(fifo.samples.end(), stereo.begin(), stereo.begin() + stereo.size() / 2 * 2);
    if (fifo.samples.size() > 2 * kMaxFrames) {
        fifo.samples.erase(fifo.samples.begin(),
                           fifo.samples.begin() +
                               static_cast<std::ptrdiff_t>(fifo.samples.size() - 2 * kMaxFrames));
    }
    if (!stereo.empty()) fifo.last = now;
}

void AppMixer::remove(std::uint32_t input) { inputs_.erase(input); }

GameBlock AppMixer::mix(PaceTime now) {
    std::size_t frames = std::numeric_limits<std::size_t>::max();
    std::size_t live = 0;
    for (auto& [id, fifo] : inputs_) {
        if (now - fifo.last > kQuiet) continue;
        ++live;
        frames = std::min(frames, fifo.samples.size() / 2);
    }
    GameBlock block;
    // A live input with nothing queued holds back the whole mix until it has been quiet for over
    // 40 ms.
    if (live == 0 || frames == 0) return block;
    block.assign(frames * 2, 0.0f);
    for (auto& [id, fifo] : inputs_) {
        if (now - fifo.last > kQuiet) continue;
        // The shortest live queue sets the length: with 480 and 960 frames queued, 480 are mixed
        // and the other 480 wait.
        for (std::size_t i = 0; i < frames * 2; ++i) block[i] += fifo.samples[i];
        fifo.samples.erase(fifo.samples.begin(),
                           fifo.samples.begin() + static_cast<std::ptrdiff_t>(frames * 2));
    }
    return block;
}

void downmix_to_mono(std::span<const float> samples, unsigned channels, std::deque<float>& out) {
    const unsigned n = channels ? channels : 1;
    // An incomplete last frame is ignored: five samples in two channels give two averages.
    for (std::size_t at = 0; at + n <= samples.size(); at += n) {
        float sum = 0.0f;
        for (unsigned c = 0; c < n; ++c) sum += samples[at + c];
        out.push_back(sum / static_cast<float>(n));
    }
}

}  // namespace kestrava
