/*
 * Carries requests to a worker thread and its answers back. The worker blocks in receive until
 * send wakes it, looks up whether the path is still shown, does the slow work and appends the
 * outcome to the shared results. The queue, the shown paths and the results each have their own
 * mutex; the worker never holds two at once, nor any while a picture is loaded or made.
 */
#include "gallery/thumbnail_worker.h"

#include <fmt/format.h>

#include <exception>
#include <utility>

namespace kestrava {

bool ThumbChannel::send(ThumbRequest request) {
    {
        const std::lock_guard lock(mutex_);
        if (closed_) return false;
        queue_.push_back(std::move(request));
    }
    wake_.notify_one();
    return true;
}

void ThumbChannel::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        queue_.clear();
    }
    wake_.notify_all();
}

std::optional<ThumbRequest> ThumbChannel::receive() {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping and after each wake-up, so a request sent earlier is
    // not missed and a spurious wake-up does no harm.
    wake_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    if (closed_) return std::nullopt;
    ThumbRequest request = std::move(queue_.front());
    queue_.pop_front();
    return request;
}

ThumbOutcome thumbnail_outcome(const ThumbRequest& request, bool shown,
                               const std::optional<std::filesystem::path>& ffmpeg,
                               std::chrono::nanoseconds limit) {
    if (!shown) return ThumbSkipped{};
    if (!ffmpeg) return ThumbFailed{};
    auto thumbnail = load_or_make_thumbnail(*ffmpeg, request.video, request.thumb, limit);
    if (!thumbnail) return ThumbFailed{};
    return ThumbReady{.duration = thumbnail->duration, .rgba = std::move(thumbnail->rgba)};
}

void thumbnail_worker(std::shared_ptr<ThumbChannel> requests,
                      std::optional<std::filesystem::path> ffmpeg,
                      std::shared_ptr<VisiblePaths> visible, std::shared_ptr<DoneResults> done,
                      std::chrono::nanoseconds limit) {
    try {
        while (auto request = requests->receive()) {
            bool shown = false;
            {
                const std::lock_guard lock(visible->mutex);
                shown = visible->paths.contains(request->video);
            }
            ThumbOutcome outcome = thumbnail_outcome(*request, shown, ffmpeg, limit);
            const std::lock_guard lock(done->mutex);
            // A skipped or failed request is appended as well, so each one that completes gets
            // exactly one result.
            done->results.push_back({std::move(request->video), std::move(outcome)});
        }
    } catch (const std::exception& e) {
        // An exception leaving a thread's body would end the whole program; caught here, it ends
        // only this worker, and the request in hand gets no result.
        fmt::print(stderr, "thumbnail worker ended: {}\n", e.what());
    } catch (...) {
        fmt::print(stderr, "thumbnail worker ended: unknown exception\n");
    }
}

}  // namespace kestrava
