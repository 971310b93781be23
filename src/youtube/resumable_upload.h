// upload_video: one file to the linked channel through the resumable-upload
// protocol. A broken transfer asks the service how much it holds and goes on from
// there, on a bounded schedule of retries; the file is read through one descriptor
// for the whole upload, so it goes up as it was when the upload started.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/guarded.h"
#include "youtube/account.h"
#include "youtube/service.h"

namespace kestrava {

// What the upload's worker lends the upload: the job's progress (0..1) and cancel
// flag, and the worker's fully-sent flag (set once the whole file went to the
// connection, counted in uploads_awaiting_answer).
struct UploadSignals {
    Guarded<float>& progress;
    const std::atomic<bool>& cancel;
    std::atomic<bool>& sent;
};

// Blocks for the whole upload. The short watch link, or the Russian message.
std::expected<std::string, std::string> upload_video(const YouTubeService& service,
                                                     const Account& account,
                                                     const std::filesystem::path& path,
                                                     std::string_view title,
                                                     const UploadSignals& signals);

}  // namespace kestrava
