/*
 * Makes the picker's images away from the UI thread and hands them over one by one.
 * start_preview_thread moves the job into a detached thread that runs source_preview_thread; this
 * walks the monitors, then the windows, and append puts each result into the shared list under its
 * lock. The `cancel` flag is read only between monitors and windows, so the one in hand is
 * finished before the thread stops.
 */
#include "sources/preview_thread.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/window_image.h"
#include "sources/monitor_preview.h"
#include "sources/preview_pixels.h"
#include "sources/window_preview.h"

namespace kestrava {

namespace {

void append(PreviewShared& shared, SourcePreview preview) {
    const std::lock_guard lock(shared.lock);
    shared.results.push_back(std::move(preview));
}

}  // namespace

void source_preview_thread(PreviewJob job) {
    PreviewShared& shared = *job.shared;
    for (std::size_t i = 0; i < job.monitors.size(); ++i) {
        if (shared.cancel) return;
        std::optional<std::vector<std::uint8_t>> image;
        if (job.ffmpeg) image = capture_monitor_preview(*job.ffmpeg, job.monitors[i]);
        // A failed still is sent too, without bytes: preview_usable rejects it, which turns the
        // card's spinner into plain black.
        append(shared, {PreviewKey::monitor(i), kPreviewWidth,
                        image.value_or(std::vector<std::uint8_t>{})});
    }
    WindowImageReader reader;
    for (const auto& [window, path] : job.entries) {
        if (shared.cancel) return;
        if (auto icon = window_icon_image(reader, window)) {
            append(shared, {PreviewKey::exe(path), kIconSide, std::move(*icon)});
        }
        std::optional<std::vector<std::uint8_t>> image = capture_window_preview(reader, window);
        append(shared, {PreviewKey::window(window), kPreviewWidth,
                        image.value_or(std::vector<std::uint8_t>{})});
    }
}

bool start_preview_thread(PreviewJob job) {
    try {
        std::thread thread([job = std::move(job)]() mutable {
            pthread_setname_np(pthread_self(), "previews");
            // Copied before the job is moved away, so `ended` can still be set once the body has
            // returned or thrown.
            const std::shared_ptr<PreviewShared> shared = job.shared;
            // An exception leaving a thread's function would terminate the whole process.
            try {
                source_preview_thread(std::move(job));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "previews: %s\n", e.what());
            }
            shared->ended = true;
        });
        thread.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace kestrava
