// The library's scans from the drawn pass: when a scan of the media folder starts,
// how its result reaches the three kind views (without files trashed meanwhile,
// with titles and stars set meanwhile read again), the hourly automatic cleanup of
// old files after an applied result, and the views' finished thumbnails.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "engine/settings.h"

namespace kestrava {

struct App;
class GalleryView;

using SteadyTime = std::chrono::steady_clock::time_point;

// Starts a scan when none runs and a rescan was asked for, more than 30 s passed
// since the last one began, or the media folder changed. A changed folder empties
// the kind views at once, but nothing starts while a text field is being edited
// (`text_focus`: the user may be typing the folder).
void start_library_scan(App& app, const Settings& working, bool text_focus);

// Takes the running scan's result without waiting. A result for the current media
// folder is applied and followed by the automatic cleanup; one for another folder
// (the setting changed while it ran) is dropped, and the next pass scans anew.
void poll_library_scan(App& app, const Settings& working);

// The finished thumbnails of the four views become textures (the GL context is
// current in a drawn pass).
void poll_library_thumbnails(App& app);

// The time of the last automatic cleanup, for the whole process; none at start.
std::optional<SteadyTime> last_cleanup_time();
// Forgets it, as at the program's start.
void reset_last_cleanup();

// Whether the automatic cleanup runs now: it is on, and it never ran or at least
// 3600 whole seconds passed since (a clock that went back means no run). When it
// runs, `now` becomes the last cleanup's time, whether or not anything moves.
bool claim_cleanup_hour(bool cleanup_on, SteadyTime now);

// The files the automatic cleanup moves: of the kinds switched on (replays, clips,
// recordings, in that order), the unstarred files whose name and last-write day
// lie more than `days` days before `today`, except those `kept` names.
std::vector<std::filesystem::path> collect_cleanup_targets(
    const GalleryView& replays, const GalleryView& clips, const GalleryView& recordings,
    const Settings& settings, std::uint32_t days, std::int64_t today,
    const std::function<bool(const std::filesystem::path&)>& kept);

// The cleanup after an applied scan: claims the hour, moves the targets to the
// trash and tells how many went (no toast when none did).
void automatic_cleanup(App& app, const Settings& working);

}  // namespace kestrava
