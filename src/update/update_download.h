// The update download: on a thread of its own, the accepted release's installer is fetched
// into the private update folder as "Kestrava-Setup-{version}.run.part" (0600), hashed as
// it arrives, and only when its size and SHA-256 match made executable and renamed to its
// final name. Any failure removes the partial file and leaves one Russian message.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "update/handover_slot.h"
#include "update/update_endpoint.h"
#include "update/update_info.h"

namespace kestrava {

// The installer's path, or what went wrong.
using DownloadResult = std::expected<std::filesystem::path, std::string>;

// A running download as the application object and the offer dialog see it: bytes
// received so far, and the result once there is one.
struct UpdateJob {
    std::shared_ptr<std::atomic<std::uint64_t>> progress;
    std::shared_ptr<HandoverSlot<DownloadResult>> result;
};

// A new job: progress 0, no result.
UpdateJob new_job_slot();

std::optional<std::string> environment_value(const char* name);

struct DownloadOptions {
    UpdateEndpoint endpoint;            // its CA file vouches for the download
    std::filesystem::path data_folder;  // <data folder>/updates is the fallback
    std::optional<std::string> xdg_cache_home = environment_value("XDG_CACHE_HOME");
    std::optional<std::string> home = environment_value("HOME");
    std::chrono::seconds connect_timeout{20};
    // Less than a byte a second for this long ends the download.
    std::chrono::seconds stall_time{60};
    // Writes a piece of the installer; ::write unless a test replaces it.
    std::function<ssize_t(int fd, const char* data, std::size_t size)> write;
};

// The download itself, returning its result; the progress counter follows every piece.
DownloadResult download_update(const UpdateInfo& info, std::atomic<std::uint64_t>& progress,
                               const DownloadOptions& options);

// The thread body: download_update into the job's result slot; whatever escapes becomes
// "Не удалось скачать: {what}".
void update_download_thread(UpdateInfo info, UpdateJob job, DownloadOptions options);

// Starts update_download_thread on a detached thread.
void start_update_download(UpdateInfo info, UpdateJob job, DownloadOptions options);

}  // namespace kestrava
