#include "engine/loopback_feed.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "engine/audio_sources.h"

namespace kestrava {

namespace {

using Clock = std::chrono::steady_clock;
// A source that stalls is a fault after 5 s; the loop looks at least this often.
constexpr auto kLongestSleep = std::chrono::seconds(1);

}  // namespace

LoopbackFeed::LoopbackFeed(GameSender paced, std::uint32_t rate, std::uint16_t channels,
                           std::chrono::milliseconds period)
    : paced_(std::move(paced)), rate_(rate), channels_(channels), period_(period) {}

LoopbackPacer& LoopbackFeed::pacer_at(PaceTime now) {
    if (!pacer_) pacer_.emplace(rate_, channels_, now, period_);
    return *pacer_;
}

bool LoopbackFeed::deliver(std::span<const float> samples) {
    GameBlock block(samples.begin(), samples.end());
    std::lock_guard lock(mutex_);
    const PaceTime now = Clock::now();
    pacer_at(now).on_block(block, now);
    return paced_.send(std::move(block));
}

void LoopbackFeed::run_silence() {
    std::unique_lock lock(mutex_);
    LoopbackPacer& pacer = pacer_at(Clock::now());
    while (!closed_) {
        // Blocks move the pacer on without waking this loop: at the deadline it only
        // finds the next one further on.
        const PaceTime next = std::min(pacer.next_check(), Clock::now() + kLongestSleep);
        closed_changed_.wait_until(lock, next, [this] { return closed_; });
        if (closed_) return;
        bool fault = false;
        const std::uint64_t m = pacer.silence_due(Clock::now(), &fault);
        if (fault) audio_fault.store(true, std::memory_order_relaxed);
        if (m > 0) {
            if (!paced_.send(GameBlock(m * pacer.channels(), 0.0f))) return;
            pacer.sent_silence(m);
        }
    }
}

void LoopbackFeed::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    closed_changed_.notify_all();
}

std::shared_ptr<void> LoopbackFeed::closer(const std::shared_ptr<LoopbackFeed>& feed) {
    return std::shared_ptr<void>(nullptr, [feed](void*) { feed->close(); });
}

}  // namespace kestrava
