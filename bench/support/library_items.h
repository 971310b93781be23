// The library pages of the grid frame benchmarks: replays spread over the days of
// one month, an application object with a quiet engine that holds them in its
// replays tab, and the scroll of the page's scroll area to its middle.
#pragma once

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "gallery/library_item.h"
#include "main/app.h"
#include "main/repaint_schedule.h"

namespace kestrava::bench {

// `count` replays in `folder`, newest first as a scan lists them: 30 a day going
// back from 28 March 2025, a third of them with a game.
inline std::vector<LibraryItem> replay_items(const std::filesystem::path& folder, int count) {
    using namespace std::chrono;
    constexpr int kPerDay = 30;
    constexpr std::int64_t kLastDay = 20'175;  // 2025-03-28
    std::vector<LibraryItem> items;
    items.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        LibraryItem item;
        item.day = kLastDay - i / kPerDay;
        const year_month_day date{sys_days{days{item.day}}};
        const int y = static_cast<int>(date.year());
        const unsigned m = static_cast<unsigned>(date.month());
        const unsigned d = static_cast<unsigned>(date.day());
        const int minute = 59 - i % kPerDay;
        item.path = folder / fmt::format("{}-{:02}", y, m) /
                    fmt::format("replay_{}-{:02}-{:02}_20-{:02}-00.mp4", y, m, d, minute);
        item.when = fmt::format("{:02}.{:02}.{}, 20:{:02}", d, m, y, minute);
        item.date = fmt::format("{:02}.{:02}.{}", d, m, y);
        item.size = 1'000'000;
        item.game = i % 3 == 0 ? "Cave Run" : "";
        items.push_back(std::move(item));
    }
    return items;
}

// The application object with its engine on a scratch folder (no capture is
// started), `count` replays in the replays tab and that tab shown. The folder goes
// with it. FFmpeg is looked for on `path_env` (empty: none).
class LibraryApp {
   public:
    explicit LibraryApp(int count, std::string path_env = {}) {
        std::string templ =
            (std::filesystem::temp_directory_path() / "bench_library_frame.XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        folder_ = templ;
        EngineOptions options;
        options.config_path = folder_ / "config.json";
        options.exe_dir = folder_ / "none";
        options.path_env = std::move(path_env);
        app.engine = new_engine(std::move(options));
        app.schedule = &schedule;
        app.replays.set_items(replay_items(folder_ / "Replays", count));
        app.tab = 0;
        settings = app.engine->settings.get();
    }
    ~LibraryApp() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    LibraryApp(const LibraryApp&) = delete;
    LibraryApp& operator=(const LibraryApp&) = delete;

    RepaintSchedule schedule;
    App app;
    Settings settings;

   private:
    std::filesystem::path folder_;
};

// Scrolls the window that can scroll furthest, the page's scroll area, to the
// middle; it takes effect in the next frame.
inline void scroll_page_to_middle() {
    ImGuiWindow* furthest = nullptr;
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (furthest == nullptr || window->ScrollMax.y > furthest->ScrollMax.y) furthest = window;
    }
    if (furthest != nullptr) ImGui::SetScrollY(furthest, furthest->ScrollMax.y / 2);
}

}  // namespace kestrava::bench
