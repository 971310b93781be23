#include "engine/audio_pump.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <utility>

namespace kestrava {

static_assert(std::endian::native == std::endian::little,
              "the pipe carries floats as they are in memory");

namespace {

double seconds_between(PumpCore::Time from, PumpCore::Time to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

PumpCore::PumpCore(const PumpConfig& config, Time zero)
    : config_(config), n_(config.channels ? config.channels : 1), zero_(zero) {
    mic_rate_ =
        static_cast<double>(config.has_mic && config.mic_rate ? config.mic_rate : config.game_rate);
    target_ = 0.04 * mic_rate_;
    keep_ = static_cast<std::size_t>(target_);
    backlog_ = 0.5 * mic_rate_;
    ratio_ = config.game_rate ? mic_rate_ / static_cast<double>(config.game_rate) : 1.0;
}

double PumpCore::lag(std::size_t frames, Time now) const {
    const double written =
        static_cast<double>(static_cast<std::int64_t>(frames_out_ + frames) + pending_) /
        static_cast<double>(config_.game_rate);
    return written - seconds_between(zero_, now);
}

void PumpCore::jump(double off) {
    pending_ -= static_cast<std::int64_t>(std::llround(off * config_.game_rate));
    correction_ = 0;
    measured_.clear();
}

// The first block waited for: it ends now, so it is placed to end at `now` on the
// time line; the microphone keeps only its newest samples, as in the steady state.
void PumpCore::place(std::size_t frames, Time now, MicQueue* queue) {
    placed_ = true;
    jump(lag(frames, now));
    if (queue && queue->samples.size() > keep_) {
        queue->samples.erase(queue->samples.begin(),
                             queue->samples.end() - static_cast<std::ptrdiff_t>(keep_));
        pos_ = 0;
    }
}

void PumpCore::drift_step(std::size_t frames, Time now) {
    // The largest lag of the window, kept as a falling sequence: a new value removes
    // the smaller ones before it, the front leaves when it is older than the window.
    const double value = lag(frames, now);
    while (!measured_.empty() && measured_.back().second <= value) measured_.pop_back();
    measured_.emplace_back(now, value);
    while (now - measured_.front().first > kWindow) measured_.pop_front();
    const double off = measured_.front().second;
    if (std::fabs(off) > kFault) {
        audio_fault.store(true, std::memory_order_relaxed);
        jump(off);
    } else if (std::fabs(off) > kJump) {
        jump(off);
    } else if (off > kDrift) {
        correction_ = -1;
    } else if (off < -kDrift) {
        correction_ = 1;
    } else if (std::fabs(off) < kSettled) {
        correction_ = 0;
    }
}

double PumpCore::hold_mic(std::deque<float>& samples, double waited) {
    const double target = target_ + std::max(0.0, waited) * mic_rate_;
    // Ahead: the oldest samples are skipped. Behind: the read position moves before
    // the queue's start, which reads as silence until the block's time reaches them.
    const double off = static_cast<double>(samples.size()) - pos_ - target;
    if (std::fabs(off) > kMicSlack * mic_rate_) pos_ += std::floor(off);
    return target;
}

std::span<const float> PumpCore::process(std::span<const float> block, bool waited, Time now,
                                         bool ptt_down, MicQueue* queue,
                                         std::optional<Time> present) {
    const std::size_t frames = block.size() / n_;
    const bool gate = config_.mic_mode == MicMode::Always ||
                      (config_.mic_mode == MicMode::PushToTalk && ptt_down);

    std::unique_lock<std::mutex> lock;
    std::deque<float>* samples = nullptr;
    if (queue) {
        lock = std::unique_lock(queue->mutex);
        samples = &queue->samples;
    }
    if (waited && config_.game_rate) {
        if (!placed_) {
            place(frames, now, queue);
        } else if (config_.drift_control) {
            drift_step(frames, now);
        }
    }
    double target = target_;
    if (samples && present) target = hold_mic(*samples, seconds_between(now, *present));
    const double avail = samples ? static_cast<double>(samples->size()) - pos_ : target;
    const double step =
        (1.0 + std::clamp((avail - target) / mic_rate_ * 0.05, -0.005, 0.005)) * ratio_;

    const std::size_t per_frame = config_.split_tracks ? 2 * n_ + 1 : n_;
    const std::size_t silence = pending_ > 0 ? static_cast<std::size_t>(pending_) : 0;
    out_.clear();
    out_.reserve((frames + silence + 2) * per_frame);
    // Frames of silence that put the block in its place on the time line.
    out_.resize(silence * per_frame, 0.0f);
    frames_out_ += silence;
    pending_ -= static_cast<std::int64_t>(silence);
    // Frames at the head that lie before the time line's present.
    std::size_t first = 0;
    if (pending_ < 0) {
        first = std::min(frames, static_cast<std::size_t>(-pending_));
        pending_ += static_cast<std::int64_t>(first);
    }

    const auto emit = [&](std::size_t f) {
        float m = 0.0f;
        if (samples && pos_ >= 0) {
            const auto i = static_cast<std::size_t>(pos_);
            const float s0 = i < samples->size() ? (*samples)[i] : 0.0f;
            const float s1 = i + 1 < samples->size() ? (*samples)[i + 1] : 0.0f;
            m = s0 + static_cast<float>(pos_ - static_cast<double>(i)) * (s1 - s0);
        }
        if (!gate) m = 0.0f;
        ++frames_out_;
        pos_ += step;
        const float* frame = block.data() + f * n_;
        for (unsigned c = 0; c < n_; ++c) {
            const float g = config_.include_game ? frame[c] : 0.0f;
            out_.push_back(std::clamp(g + m, -1.0f, 1.0f));
        }
        if (config_.split_tracks) {
            for (unsigned c = 0; c < n_; ++c) out_.push_back(frame[c]);
            out_.push_back(m);
        }
    };
    if (correction_ == -1 && first < frames) ++first;
    for (std::size_t f = first; f < frames; ++f) emit(f);
    if (correction_ == 1 && frames > 0) emit(frames - 1);

    if (samples && pos_ >= 0) {
        const auto consumed = static_cast<std::size_t>(pos_);
        const std::size_t drop = std::min(consumed, samples->size());
        samples->erase(samples->begin(), samples->begin() + static_cast<std::ptrdiff_t>(drop));
        // A queue far beyond its target keeps only the target's newest samples.
        const double keep = std::max(target, static_cast<double>(keep_));
        if (static_cast<double>(samples->size()) > backlog_ - static_cast<double>(keep_) + keep) {
            samples->erase(
                samples->begin(),
                samples->begin() +
                    static_cast<std::ptrdiff_t>(samples->size() - static_cast<std::size_t>(keep)));
        }
        pos_ -= static_cast<double>(consumed);
    }
    return out_;
}

bool write_all(int fd, std::span<const unsigned char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void run_audio_pump(std::shared_ptr<GameChannel> game_rx, std::uint16_t game_channels,
                    std::uint32_t game_rate, std::shared_ptr<MicQueue> mic_queue,
                    std::uint32_t mic_rate, bool include_game, MicMode mic_mode,
                    std::shared_ptr<std::atomic<bool>> ptt_down, bool split_tracks,
                    bool drift_control, UniqueFd pipe, PumpCore::Time zero) {
    if (!game_rx) return;
    PumpConfig config;
    config.channels = game_channels;
    config.game_rate = game_rate;
    config.has_mic = mic_queue != nullptr;
    config.mic_rate = mic_rate;
    config.include_game = include_game;
    config.mic_mode = mic_mode;
    config.split_tracks = split_tracks;
    config.drift_control = drift_control;
    PumpCore core(config, zero);
    // What the sources sent before FFmpeg was started is placed by its time like the
    // rest: the frames before the zero are dropped.
    for (;;) {
        // The time a block was sent tells where its last frame belongs, however long
        // it waited here while FFmpeg was not reading.
        BlockTime sent_at{};
        std::optional<GameBlock> block = game_rx->receive(&sent_at);
        if (!block) break;
        const bool ptt = ptt_down && ptt_down->load(std::memory_order_relaxed);
        const auto out = core.process(*block, true, sent_at, ptt, mic_queue.get(),
                                      std::chrono::steady_clock::now());
        if (out.empty()) continue;
        const std::span<const unsigned char> bytes(
            reinterpret_cast<const unsigned char*>(out.data()), out.size() * sizeof(float));
        if (!write_all(pipe.get(), bytes)) break;
    }
    game_rx->close();
    pipe.reset();
}

}  // namespace kestrava
