/*
 * Keeps the library views in step with the media folder without blocking the drawn pass.
 * start_library_scan launches a background job, and poll_library_scan looks at it in later passes,
 * applies its result and then lets the automatic cleanup choose from the fresh views. Files may be
 * trashed, retitled or starred while the job runs, so the App keeps lists of these changes, and
 * they are laid over the result when it is applied. The time of the last cleanup belongs to the
 * process and has its own lock.
 */
#include "main/library_scans.h"

#include <fmt/format.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <utility>

#include "gallery/day_number.h"
#include "gallery/gallery_view.h"
#include "gallery/library_cleanup.h"
#include "gallery/library_scan.h"
#include "gallery/meta.h"
#include "gallery/path_keys.h"
#include "main/app.h"
#include "notify/notify.h"

namespace kestrava {

namespace {

constexpr std::chrono::seconds kScanPeriod{30};
constexpr std::chrono::milliseconds kScanPollPeriod{50};
constexpr std::chrono::seconds kCleanupPeriod{3600};

// The time may be read or changed only while the mutex is held; an empty time means that no
// cleanup was claimed yet.
struct LastCleanup {
    std::mutex mutex;
    std::optional<SteadyTime> time;
};

LastCleanup& last_cleanup() {
    static LastCleanup state;
    return state;
}

// The scan's answer; none when its thread ended without one.
std::optional<ScanResult> take_result(std::future<ScanResult>& job) {
    // get() throws a future_error when the promise was destroyed without a value. An exception of
    // another type passes on to the caller.
    try {
        return job.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

// Paths trashed since the scan began: the scan may have listed them before they
// went. Older entries are dropped, since this scan could not have seen those files.
PathSet recycled_during_scan(App& app) {
    // For a scan begun at second 100, a file trashed at 99 is dropped from the list, while one
    // trashed at 100 or 105 stays and is filtered out of the result.
    std::erase_if(app.recycled, [&](const auto& entry) { return entry.second < app.scan_started; });
    PathSet gone;
    for (const auto& entry : app.recycled) gone.insert(entry.first);
    return gone;
}

void apply_scan_result(App& app, ScanResult result) {
    const PathSet gone = recycled_during_scan(app);
    std::vector<std::filesystem::path> library_paths;
    // The trashed files are taken out before the paths are collected, so neither the upload
    // records nor the views see them again.
    for (std::vector<LibraryItem>& items : result.items) {
        std::erase_if(items, [&](const LibraryItem& item) { return gone.contains(item.path); });
        for (const LibraryItem& item : items) library_paths.push_back(item.path);
    }
    std::erase_if(result.uploaded, [&](const auto& tag) { return gone.contains(tag.first); });
    // The records of uploaded files follow the files before the views show them.
    app.youtube.reconcile_with_library(result.root, library_paths, result.uploaded);
    // The order must match that of result.items, since the two are paired by index below.
    const std::array<GalleryView*, 3> views = {&app.replays, &app.clips, &app.recordings};
    for (std::size_t kind = 0; kind < views.size(); ++kind) {
        views[kind]->set_items(std::move(result.items[kind]));
    }
    // A title or star written while the scan ran wins over what the scan read.
    const std::vector<std::filesystem::path> retitled = std::exchange(app.retitled, {});
    for (const std::filesystem::path& path : retitled) {
        const Meta meta = read_meta(path);
        for (GalleryView* view : views) view->update_item_meta(path, meta);
    }
}

}  // namespace

void start_library_scan(App& app, const Settings& working, bool text_focus) {
    const bool root_changed = app.scanned_root != working.out_dir;
    const bool held = root_changed && text_focus;
    // One scan runs at a time. A rescan asked for meanwhile keeps its flag and starts once the job
    // is gone. While a new folder is being typed even a due scan waits, as it would read a
    // half-typed path.
    if (app.scan_job || held) return;
    const SteadyTime now = app.schedule->now();
    // A clock that went back counts as no time passed.
    const bool due = now - app.last_scan > kScanPeriod;
    if (!app.rescan && !due && !root_changed) return;
    app.last_scan = now;
    app.rescan = false;
    if (root_changed) {
        // The old folder's files vanish at once; favourites follow from these.
        for (GalleryView* view : {&app.replays, &app.clips, &app.recordings}) view->set_items({});
    }
    // Remembering the folder makes the next pass see it as unchanged; otherwise the views would be
    // emptied each time.
    app.scanned_root = working.out_dir;
    app.scan_job = start_scan(std::filesystem::path(working.out_dir));
    app.scan_started = app.schedule->now();
}

void poll_library_scan(App& app, const Settings& working) {
    if (!app.scan_job) return;
    // A zero wait only asks for the state. The pass requested here makes sure that the job is
    // looked at again even when the window is idle.
    if (app.scan_job->wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        app.schedule->request_pass_within(kScanPollPeriod);
        return;
    }
    std::optional<ScanResult> result = take_result(*app.scan_job);
    // A future gives its value once, so the job is cleared before any of the returns below; this
    // also lets the next scan start after a failed or dropped one.
    app.scan_job.reset();
    if (!result) return;
    // A scan of the folder that was the media folder before the setting changed:
    // neither its files nor a cleanup of them belong to the library any more.
    if (result->root.native() != working.out_dir) return;
    apply_scan_result(app, std::move(*result));
    // This must follow the apply, because the cleanup picks its files from the views just filled.
    automatic_cleanup(app, working);
}

void poll_library_thumbnails(App& app) {
    for (GalleryView* view : {&app.replays, &app.clips, &app.recordings, &app.favourites}) {
        view->poll_thumbnails();
    }
}

std::optional<SteadyTime> last_cleanup_time() {
    LastCleanup& state = last_cleanup();
    std::lock_guard lock(state.mutex);
    return state.time;
}

void reset_last_cleanup() {
    LastCleanup& state = last_cleanup();
    std::lock_guard lock(state.mutex);
    state.time.reset();
}

bool claim_cleanup_hour(bool cleanup_on, SteadyTime now) {
    LastCleanup& state = last_cleanup();
    std::lock_guard lock(state.mutex);
    // While the cleanup is off no hour is used up, so after switching it on the next applied scan
    // may clean at once.
    if (!cleanup_on) return false;
    if (state.time) {
        if (now < *state.time) return false;
        // The cast cuts off fractions: 3599.9 seconds count as 3599 and are refused, while 3600
        // are enough.
        if (std::chrono::duration_cast<std::chrono::seconds>(now - *state.time) < kCleanupPeriod) {
            return false;
        }
    }
    state.time = now;
    return true;
}

std::vector<std::filesystem::path> collect_cleanup_targets(
    const GalleryView& replays, const GalleryView& clips, const GalleryView& recordings,
    const Settings& settings, std::uint32_t days, std::int64_t today,
    const std::function<bool(const std::filesystem::path&)>& kept) {
    const std::array<std::pair<const GalleryView*, bool>, 3> kinds = {{
        {&replays, settings.cleanup_replays},
        {&clips, settings.cleanup_cuts},
        {&recordings, settings.cleanup_records},
    }};
    std::vector<std::filesystem::path> targets;
    for (const auto& [view, enabled] : kinds) {
        if (!enabled) continue;
        for (std::filesystem::path& path :
             cleanup_candidates(*view, days, today, LastWriteAge::MustBeOld)) {
            // The `kept` check runs only for files that already passed the star and age tests.
            if (!kept(path)) targets.push_back(std::move(path));
        }
    }
    return targets;
}

void automatic_cleanup(App& app, const Settings& working) {
    if (!claim_cleanup_hour(working.cleanup_on, app.schedule->now())) return;
    const std::uint32_t days = automatic_cleanup_days(working.cleanup_days);
    // Files being uploaded are kept as well as uploaded ones, so the cleanup does not take a file
    // away from a running upload.
    const std::vector<std::filesystem::path> targets = collect_cleanup_targets(
        app.replays, app.clips, app.recordings, working, days, today_day_number(),
        [&app](const std::filesystem::path& path) { return app.is_uploaded_or_uploading(path); });
    // The toast reports the number really moved, which can be lower than the number of targets.
    const std::size_t moved = app.recycle_items(targets);
    if (moved == 0) return;
    show_toast(ToastKind::Info,
               fmt::format("Старые файлы в Корзине: {}\nСтарше {} дн., кроме избранных и "
                           "загруженных",
                           moved, days));
}

}  // namespace kestrava
