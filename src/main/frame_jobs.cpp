#include "main/frame_jobs.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "engine/engine_status.h"
#include "main/app.h"
#include "main/library_actions.h"
#include "platform/trash.h"

namespace kestrava {

namespace {

constexpr std::chrono::milliseconds kProbePassPeriod{30};

void report_open_failure(App& app, const std::string& kind, std::string_view detail) {
    const std::string title = fmt::format("Не удалось открыть {}", kind);
    set_status_notify(*app.engine, title, detail, title);
}

// The probe's answer: none for a failed probe, and also for a probe thread that
// ended without answering.
std::optional<ProbeInfo> take_answer(std::future<std::optional<ProbeInfo>>& result) {
    try {
        return result.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

}  // namespace

void open_in_player(App& app, const std::filesystem::path& path, std::string kind) {
    if (!app.engine->ffmpeg) {
        report_open_failure(app, kind, "ffmpeg не найден");
        return;
    }
    std::promise<std::optional<ProbeInfo>> sender;
    std::future<std::optional<ProbeInfo>> result = sender.get_future();
    std::thread([sender = std::move(sender), ffmpeg = *app.engine->ffmpeg, path]() mutable {
        try {
            probe_thread(std::move(sender), std::move(ffmpeg), std::move(path));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "probe thread: %s\n", e.what());
        }
    }).detach();
    app.pending_open = PendingOpen{std::move(result), path, std::move(kind)};
}

void poll_pending_open(App& app) {
    if (!app.pending_open) return;
    PendingOpen& pending = *app.pending_open;
    if (pending.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        app.schedule->request_pass_within(kProbePassPeriod);
        return;
    }
    std::optional<ProbeInfo> info = take_answer(pending.result);
    if (!app.engine->ffmpeg || !info) {
        report_open_failure(app, pending.kind, "Файл повреждён или недоступен");
        app.pending_open.reset();
        return;
    }
    // The page and its player read the schedule's clock, as the pass does.
    Player opened(*app.engine->ffmpeg, pending.path, std::move(*info),
                  [schedule = app.schedule] { return schedule->now(); });
    // A page already open gives way; its clip save finishes in the background.
    app.leave_player();
    app.player.emplace(std::move(opened));
    app.pending_open.reset();
}

}  // namespace kestrava

namespace kestrava {

std::size_t App::recycle_items(const std::vector<std::filesystem::path>& paths) {
    // The file open in the player stays.
    std::vector<std::filesystem::path> kept = paths;
    if (player) std::erase(kept, player->player.file);
    const std::vector<std::filesystem::path> moved = move_to_recycle_bin(kept);
    forget_removed_files(moved);
    return moved.size();
}

void App::forget_removed_files(const std::vector<std::filesystem::path>& paths) {
    const auto removed = [&paths](const std::filesystem::path& path) {
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    };
    std::erase_if(retitled, removed);
    const PathSet gone(paths.begin(), paths.end());
    for (GalleryView* view : {&replays, &clips, &recordings}) remove_items(*view, gone);
    // A file moved again (a new one of the same name) keeps only its latest time.
    std::erase_if(recycled, [&](const auto& entry) { return removed(entry.first); });
    for (const std::filesystem::path& path : paths) recycled.emplace_back(path, schedule->now());
    // An upload of a file that is gone stops, and its record goes.
    for (const std::filesystem::path& path : paths) {
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
            youtube.forget_file(path);
        }
    }
    rescan = true;
}

}  // namespace kestrava
