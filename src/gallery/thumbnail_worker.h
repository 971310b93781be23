// The thumbnail worker of one library view: the requests the view sends, the
// results it drains, the request channel between them, the two shared lists
// (paths shown in the last pass, finished results) and the worker thread's body.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "gallery/path_keys.h"
#include "gallery/thumbnail_make.h"

namespace kestrava {

struct ThumbRequest {
    std::filesystem::path video;  // the item's path
    std::filesystem::path thumb;  // the item's thumbnail file
};

// The path was not shown any more when the worker took the request.
struct ThumbSkipped {
    bool operator==(const ThumbSkipped&) const = default;
};
// No picture: no FFmpeg, or both runs failed.
struct ThumbFailed {
    bool operator==(const ThumbFailed&) const = default;
};
// The picture (kThumbRgbaBytes of RGBA, 384 × 216) and the video's length.
struct ThumbReady {
    double duration = 0.0;
    std::vector<std::uint8_t> rgba;
};
using ThumbOutcome = std::variant<ThumbSkipped, ThumbFailed, ThumbReady>;

struct ThumbResult {
    std::filesystem::path video;
    ThumbOutcome outcome;
};

// An unbounded channel of requests from one view to its worker. Closing it (the
// view is dropped) ends the worker after its current request; queued ones are
// dropped.
class ThumbChannel {
   public:
    // False once the channel is closed.
    bool send(ThumbRequest request);
    void close();
    // The next request, waiting for one; none once the channel is closed.
    std::optional<ThumbRequest> receive();

   private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<ThumbRequest> queue_;
    bool closed_ = false;
};

// The paths the view drew in its last pass. The worker holds the lock only to
// test one path.
struct VisiblePaths {
    std::mutex mutex;
    PathSet paths;
};

// Results in the order the worker finished them. The worker holds the lock only
// to append.
struct DoneResults {
    std::mutex mutex;
    std::vector<ThumbResult> results;
};

// The worker's answer to one request: Skipped when the path is not shown,
// Failed without FFmpeg (a valid file is not used then either), else the
// picture loaded or made.
ThumbOutcome thumbnail_outcome(const ThumbRequest& request, bool shown,
                               const std::optional<std::filesystem::path>& ffmpeg,
                               std::chrono::nanoseconds limit);

// The worker thread's body: one request at a time, in the order sent, until the
// channel is closed. Catches everything and reports it in one stderr line.
void thumbnail_worker(std::shared_ptr<ThumbChannel> requests,
                      std::optional<std::filesystem::path> ffmpeg,
                      std::shared_ptr<VisiblePaths> visible, std::shared_ptr<DoneResults> done,
                      std::chrono::nanoseconds limit);

}  // namespace kestrava
