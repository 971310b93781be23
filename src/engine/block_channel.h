// The channel that carries blocks of interleaved float samples from a sound source
// to the pump: first in, first out, holding at most a fixed number of samples (the
// oldest blocks go first past it, and the capture is flagged for a restart). It
// closes when every copy of its sender is gone, or when the receiver closes it.
// Each block keeps the time it was sent, which the receiver may ask for.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kestrava {

using GameBlock = std::vector<float>;
using BlockTime = std::chrono::steady_clock::time_point;

class GameChannel {
   public:
    // `max_samples`: what the channel holds at most; `fault`: raised (once) when a
    // send had to drop blocks to stay within it.
    explicit GameChannel(std::size_t max_samples = std::numeric_limits<std::size_t>::max(),
                         std::atomic<bool>* fault = nullptr)
        : max_samples_(max_samples), fault_(fault) {}

    // False when the channel is closed (the block is dropped).
    bool send(GameBlock block);
    // The next block without waiting; none when empty or closed and drained.
    // `sent_at`, when given, receives the time the block was sent.
    std::optional<GameBlock> try_receive(BlockTime* sent_at = nullptr);
    // Waits for the next block; none once the channel is closed and drained.
    std::optional<GameBlock> receive(BlockTime* sent_at = nullptr);
    // Waits at most `limit`; none on time-out or once closed and drained.
    std::optional<GameBlock> receive_for(std::chrono::milliseconds limit,
                                         BlockTime* sent_at = nullptr);
    // Closed and drained: no block will come.
    bool finished() const;
    void close();
    bool closed() const;
    // Samples waiting now.
    std::size_t queued_samples() const;

   private:
    // Under the lock: the front block, or none.
    std::optional<GameBlock> pop(BlockTime* sent_at);
    std::size_t max_samples_;
    std::atomic<bool>* fault_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<GameBlock, BlockTime>> blocks_;
    std::size_t queued_ = 0;
    bool closed_ = false;
    bool faulted_ = false;
};

// The sending side: copies share one token, and the channel closes when the last
// copy goes.
class GameSender {
   public:
    GameSender() = default;
    explicit GameSender(std::shared_ptr<GameChannel> channel);
    bool send(GameBlock block) const { return channel_ && channel_->send(std::move(block)); }
    const std::shared_ptr<GameChannel>& channel() const { return channel_; }

   private:
    std::shared_ptr<GameChannel> channel_;
    std::shared_ptr<void> token_;  // closes the channel when the last copy is dropped
};

}  // namespace kestrava
