// What the YouTube link keeps for threads that cannot reach the window's state:
// a copy of the linked account, the uploads started by the engine, problem details
// on their way to the log, the flag of an owed list save, and the list and service
// published once at load.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/guarded.h"
#include "youtube/account.h"
#include "youtube/service.h"
#include "youtube/upload_job.h"
#include "youtube/uploaded_videos.h"

namespace kestrava {

// A copy of the connected account, or none.
inline Guarded<std::optional<Account>> current_account;
// Uploads started on engine threads; the pump moves them into the state's jobs.
inline Guarded<std::vector<UploadJob>> engine_upload_queue;
// Problem details from any thread, joined by "\n"; the pump takes them.
inline Guarded<std::string> pending_problems;
// A save of youtube_videos.json failed and is owed.
inline std::atomic<bool> uploaded_unsaved{false};

struct PublishedUploaded {
    UploadedVideosHandle list;
    std::filesystem::path path;
};

// Set by the first load whose list is not damaged; later calls change nothing.
void publish_uploaded(PublishedUploaded published);
// None before the load and while the list is damaged.
std::optional<PublishedUploaded> published_uploaded();

// Set by the first load; later calls change nothing.
void publish_youtube_service(const YouTubeService& service);
// None before the first load.
std::optional<YouTubeService> published_youtube_service();

// The last save of the list before the process ends (and at the session's end):
// when a save is owed and the list was published, saves it and clears the flag on
// success. Otherwise nothing.
void flush_uploaded_videos_at_exit();

}  // namespace kestrava
