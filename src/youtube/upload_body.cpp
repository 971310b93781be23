/*
 * Supplies an upload's bytes in order, one chunk per read() call, while reporting progress. Each
 * call checks the cancel flag, reads at position_, and only after success advances it and updates
 * the shared progress and sent flag. A failure is both returned and kept in stop_ and error_.
 */
#include "youtube/upload_body.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/os_error.h"
#include "youtube/upload_counters.h"

namespace kestrava {

UploadBody::UploadBody(Guarded<float>& progress, const std::atomic<bool>& cancel,
                       std::atomic<bool>& sent, int fd, std::uint64_t start, std::uint64_t total)
    : progress_(progress), cancel_(cancel), sent_(sent), fd_(fd), position_(start), total_(total) {}

std::expected<std::size_t, std::string> UploadBody::read(std::span<char> buffer) {
    if (cancel_.load()) {
        stop_ = BodyStop::Cancelled;
        error_ = kUploadCancelledText;
        return std::unexpected(error_);
    }
    // A start beyond total_ gives 0 here instead of wrapping around to a huge unsigned count.
    const std::uint64_t remaining = total_ > position_ ? total_ - position_ : 0;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
    std::size_t got = 0;
    if (want > 0) {
        ssize_t n = 0;
        // A signal can interrupt pread before it reads anything; that is retried, not reported.
        do {
            n = ::pread(fd_, buffer.data(), want, static_cast<off_t>(position_));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            stop_ = BodyStop::ReadError;
            error_ = "файл: " + os_error_text(errno);
            return std::unexpected(error_);
        }
        if (n == 0) {
            // The file is shorter than when the upload started: sending less than the
            // announced length would leave both sides waiting.
            stop_ = BodyStop::FileChanged;
            error_ = kFileChangedText;
            return std::unexpected(error_);
        }
        got = static_cast<std::size_t>(n);
    }
    position_ += got;
    // The exchange lets the counter rise once per sent flag, though later reads at the end pass
    // here again.
    if (position_ >= total_ && !sent_.exchange(true)) uploads_awaiting_answer.fetch_add(1);
    // Dividing by 1 for an empty file avoids 0/0.
    const double whole = total_ == 0 ? 1.0 : static_cast<double>(total_);
    progress_.set(static_cast<float>(static_cast<double>(position_) / whole));
    return got;
}

}  // namespace kestrava
