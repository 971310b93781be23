/*
 * Hands FFmpeg's latest error line and an end-of-output flag from the reader thread to other
 * threads, with one mutex over both.
 */
#include "engine/capture_session.h"

#include <utility>

namespace kestrava {

void ErrorOutput::set_line(std::string_view line) {
    std::lock_guard lock(mutex_);
    line_.assign(line);
}

std::string ErrorOutput::last_line() const {
    std::lock_guard lock(mutex_);
    return line_;
}

void ErrorOutput::finish() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    ended_changed_.notify_all();
}

bool ErrorOutput::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

bool ErrorOutput::wait_ended(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The predicate covers an output that ended before the wait and spurious wake-ups.
    return ended_changed_.wait_for(lock, limit, [this] { return ended_; });
}

}  // namespace kestrava
