/*
 * Passes decoded frames from one thread to another through a state block that both ends hold by
 * shared_ptr, so it lives until the later end is gone. A send waits on the condition variable for
 * a free slot, and a receive takes the oldest frame and wakes one waiter. Each end's destructor
 * sets its flag under the mutex, which is how the other end learns that it is alone.
 */
#include "player/frame_channel.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace kestrava {

struct FrameChannelState {
    // A capacity of 0 becomes 1, since without a slot send would wait until the receiver went.
    explicit FrameChannelState(std::size_t slots) : capacity(slots == 0 ? 1 : slots) {}

    std::mutex mutex;
    std::condition_variable space;  // a slot was freed, or the receiver went
    std::deque<VideoFrame> frames;
    std::size_t capacity;
    bool sender_gone = false;
    bool receiver_gone = false;
};

FrameSender::FrameSender(std::shared_ptr<FrameChannelState> state) : state_(std::move(state)) {}

FrameSender::~FrameSender() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->sender_gone = true;
}

FrameSender& FrameSender::operator=(FrameSender&& other) noexcept {
    if (this != &other) {
        // `old` takes the current state, and its destructor closes that channel at the end of this
        // block. Moving the pointer alone would drop the state without setting sender_gone.
        FrameSender old(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

bool FrameSender::send(VideoFrame&& frame) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    state_->space.wait(
        lock, [&] { return state_->receiver_gone || state_->frames.size() < state_->capacity; });
    if (state_->receiver_gone) return false;
    state_->frames.push_back(std::move(frame));
    return true;
}

FrameReceiver::FrameReceiver(std::shared_ptr<FrameChannelState> state) : state_(std::move(state)) {}

FrameReceiver::~FrameReceiver() {
    if (!state_) return;
    std::deque<VideoFrame> left;  // freed outside the lock
    {
        std::lock_guard lock(state_->mutex);
        state_->receiver_gone = true;
        left.swap(state_->frames);
    }
    state_->space.notify_all();
}

FrameReceiver& FrameReceiver::operator=(FrameReceiver&& other) noexcept {
    if (this != &other) {
        FrameReceiver old(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

Received FrameReceiver::try_receive() {
    if (!state_) return {.frame = std::nullopt, .closed = true};
    Received got;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->frames.empty()) {
            got.frame = std::move(state_->frames.front());
            state_->frames.pop_front();
        } else {
            // Closed is reported only once the queue is empty, so frames sent before the sender
            // went are still delivered.
            got.closed = state_->sender_gone;
        }
    }
    if (got.frame) state_->space.notify_one();
    return got;
}

std::pair<FrameSender, FrameReceiver> make_frame_channel(std::size_t capacity) {
    auto state = std::make_shared<FrameChannelState>(capacity);
    return {FrameSender(state), FrameReceiver(state)};
}

}  // namespace kestrava
