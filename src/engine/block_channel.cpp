/*
 * A mutex-guarded queue whose running sample total changes together with its blocks. send stamps
 * and appends a block, then trims from the front; the receiving calls differ only in how they wait
 * and share pop. Closing refuses new blocks but leaves the queued ones to be drained.
 */
#include "engine/block_channel.h"

#include <utility>

namespace kestrava {

bool GameChannel::send(GameBlock block) {
    const BlockTime now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        queued_ += block.size();
        blocks_.emplace_back(std::move(block), now);
        bool dropped = false;
        // The newest block stays even when it alone is over the limit: with a limit of 100, blocks
        // of 60 and 50 lose the 60, but a lone 150 is kept.
        while (queued_ > max_samples_ && blocks_.size() > 1) {
            queued_ -= blocks_.front().first.size();
            blocks_.pop_front();
            dropped = true;
        }
        // A channel that has raised the flag cannot raise it again after a new capture start
        // clears it.
        if (dropped && !faulted_) {
            faulted_ = true;
            if (fault_) fault_->store(true, std::memory_order_relaxed);
        }
    }
    changed_.notify_one();
    return true;
}

std::optional<GameBlock> GameChannel::pop(BlockTime* sent_at) {
    if (blocks_.empty()) return std::nullopt;
    auto [block, at] = std::move(blocks_.front());
    blocks_.pop_front();
    queued_ -= block.size();
    if (sent_at) *sent_at = at;
    return std::move(block);
}

std::optional<GameBlock> GameChannel::try_receive(BlockTime* sent_at) {
    std::lock_guard lock(mutex_);
    return pop(sent_at);
}

std::optional<GameBlock> GameChannel::receive(BlockTime* sent_at) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return closed_ || !blocks_.empty(); });
    return pop(sent_at);
}

std::optional<GameBlock> GameChannel::receive_for(std::chrono::milliseconds limit,
                                                  BlockTime* sent_at) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return closed_ || !blocks_.empty(); });
    return pop(sent_at);
}

bool GameChannel::finished() const {
    std::lock_guard lock(mutex_);
    return closed_ && blocks_.empty();
}

void GameChannel::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool GameChannel::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::size_t GameChannel::queued_samples() const {
    std::lock_guard lock(mutex_);
    return queued_;
}

GameSender::GameSender(std::shared_ptr<GameChannel> channel) : channel_(std::move(channel)) {
    // The token owns no object: a shared_ptr built from null with a deleter still runs it when the
    // last copy goes.
    token_ = std::shared_ptr<void>(nullptr, [c = channel_](void*) {
        if (c) c->close();
    });
}

}  // namespace kestrava
