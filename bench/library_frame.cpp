// One frame of the library page in the frame driver (CPU only, no window): the
// replays tab with 10,000 items scrolled to the middle against the same tab with
// 30 items, one screen of tiles. Only the visible tiles may cost anything, so
// the two should be close.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "main/app.h"
#include "main/library_page.h"
#include "support/ratio.h"
#include "ui/frame_driver.h"

namespace {

namespace fs = std::filesystem;
using kestrava::App;
using kestrava::LibraryItem;

std::vector<LibraryItem> replay_items(const fs::path& folder, int count) {
    std::vector<LibraryItem> items;
    items.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        LibraryItem item;
        const int day = i % 28 + 1;
        item.path = folder / fmt::format("replay_2025-03-{:02}_{:02}-{:02}-{:02}.mp4", day,
                                         i / 28 % 24, i / 672 % 60, i % 60);
        item.when = fmt::format("{:02}.03.2025, 18:05", day);
        item.date = fmt::format("{:02}.03.2025", day);
        item.day = 20148 + day;
        item.size = 1'000'000;
        item.game = i % 3 == 0 ? "Cave Run" : "";
        items.push_back(std::move(item));
    }
    return items;
}

// The application object with a quiet engine and the replays tab filled, drawn by
// the frame driver at the window's size.
class LibraryFrame {
   public:
    explicit LibraryFrame(int count) {
        std::string templ = (fs::temp_directory_path() / "bench_library_frame.XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        folder_ = templ;
        kestrava::EngineOptions options;
        options.config_path = folder_ / "config.json";
        options.exe_dir = folder_ / "none";
        app_.engine = kestrava::new_engine(std::move(options));
        app_.schedule = &schedule_;
        app_.replays.set_items(replay_items(folder_ / "Replays" / "2025-03", count));
        app_.tab = 0;
        settings_ = app_.engine->settings.get();
        driver_.frames(3, draw_);
        scroll_to_middle();
        driver_.frames(3, draw_);
    }
    ~LibraryFrame() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    LibraryFrame(const LibraryFrame&) = delete;
    LibraryFrame& operator=(const LibraryFrame&) = delete;

    void frame() { driver_.frame(draw_); }

   private:
    // The window that can scroll furthest is the grid's.
    static void scroll_to_middle() {
        ImGuiWindow* grid = nullptr;
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            if (grid == nullptr || window->ScrollMax.y > grid->ScrollMax.y) grid = window;
        }
        if (grid != nullptr) ImGui::SetScrollY(grid, grid->ScrollMax.y / 2);
    }

    fs::path folder_;
    kestrava::RepaintSchedule schedule_;
    App app_;
    kestrava::Settings settings_;
    kestrava::test::FrameDriver driver_;
    std::function<void()> draw_ = [this] {
        schedule_.begin_pass();
        kestrava::library_page(app_, settings_);
    };
};

void library_frame(benchmark::State& state, int count) {
    LibraryFrame page(count);
    for (auto _ : state) page.frame();
}

void BM_LibraryFrame10000(benchmark::State& state) { library_frame(state, 10'000); }
void BM_LibraryFrameOneScreen(benchmark::State& state) { library_frame(state, 30); }

BENCHMARK(BM_LibraryFrame10000)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_LibraryFrameOneScreen)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    return kestrava::bench::run_with_ratios(
        argc, argv,
        {{"library_frame_10000_vs_one_screen", "BM_LibraryFrame10000/min_time:2.000",
          "BM_LibraryFrameOneScreen/min_time:2.000", 1.2}});
}
