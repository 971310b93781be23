/*
 * Holds the list and the service behind locks for threads without the window's state, and uses the
 * published list for the owed save at exit.
 */
#include "youtube/process_wide.h"

namespace kestrava {
namespace {

Guarded<std::optional<PublishedUploaded>> published_list;
Guarded<std::optional<YouTubeService>> published_service;

}  // namespace

void publish_uploaded(PublishedUploaded published) {
    auto held = published_list.lock();
    // Test and store happen under one lock, so of two racing callers the first wins.
    if (!*held) *held = std::move(published);
}

std::optional<PublishedUploaded> published_uploaded() { return published_list.get(); }

void publish_youtube_service(const YouTubeService& service) {
    auto held = published_service.lock();
    if (!*held) *held = service;
}

std::optional<YouTubeService> published_youtube_service() { return published_service.get(); }

void flush_uploaded_videos_at_exit() {
    if (!uploaded_unsaved.load()) return;
    const auto published = published_uploaded();
    if (!published) return;
    // A failed save leaves the flag set, so a later call tries again.
    if (save_uploaded_videos(*published->list, published->path)) uploaded_unsaved.store(false);
}

}  // namespace kestrava
