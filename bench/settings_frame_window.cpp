// The settings window in the program's own window and frame (GLFW + OpenGL 3, on the
// test display's llvmpipe), over the sidebar and an empty library: the General,
// Appearance and About pages (each block led by unmeasured frames, so About's first
// drawing, which reads FFmpeg's version once, is left out), against the common floor,
// the empty window of bench_min_window in the same window (support/frame_floor.h).
// The same window with the settings closed (sidebar and empty library) is measured
// too: it shows what the window under the settings costs. Each is measured as the
// window draws it (a page stays the same between inputs, so a frame the same as the
// one on the screen is left undrawn: the figure the limit applies to) and drawn in
// full every time (printed beside it). Each frame is drawn with swap interval 0 and
// waited for with glFinish; the figure is the median of 300
// frames of each, taken in alternating blocks so a busy machine weighs on all alike.
// Needs a display (scripts/test-env.sh start).
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "main/settings_overlay.h"
#include "support/frame_floor.h"
#include "support/library_items.h"
#include "support/page_window.h"

namespace {

using namespace kestrava;

constexpr int kFramesEach = 300;
constexpr int kBlock = 50;
constexpr double kLimit = 1.5;

struct Page {
    std::uint8_t number;
    std::string_view name;
};
constexpr Page kPages[] = {{6, "general"}, {7, "appearance"}, {8, "about"}};

// The sidebar and the empty library, and the settings window over them when a page
// is shown.
class SettingsWindow {
   public:
    void show(std::uint8_t page) { page_.app.settings_page = page; }

    void draw() {
        page_.schedule.begin_pass();
        FramePass pass;
        pass.working = page_.app.engine->settings.get();
        pass.snapshot = pass.working;
        side_panel([&] { draw_sidebar(page_.app, pass); });
        central_panel(false, [&] { central_area(page_.app, pass); });
        if (page_.app.settings_page != 0) settings_overlay(page_.app, pass);
    }

   private:
    bench::LibraryApp page_{0};
};

int measure(const bench::ProgramWindow& window) {
    SettingsWindow settings;
    bench::FloorRun run(window, kFramesEach, kBlock);
    const auto draw = [&] { settings.draw(); };
    (void)run.add(
        "settings closed (sidebar, empty library)", [&] { settings.show(0); }, draw);
    std::vector<std::size_t> shown;
    for (const Page& page : kPages) {
        shown.push_back(run.add(
            fmt::format("{} page", page.name), [&] { settings.show(page.number); }, draw));
    }
    run.run();
    run.print();
    for (std::size_t i = 0; i < std::size(kPages); ++i) {
        const double ratio = run.ratio(shown[i]);
        fmt::print("settings_frame_{}_vs_empty_window: {:.2f}x (limit {:.2f}x) {}\n",
                   kPages[i].name, ratio, kLimit, ratio <= kLimit ? "ok" : "OVER");
        fmt::print("settings_frame_{}_full_redraw_vs_empty_window: {:.2f}x\n", kPages[i].name,
                   run.ratio(shown[i] + 1));
    }
    return 0;
}

}  // namespace

int main() {
    const bench::ProgramWindow window;
    if (window.failure) {
        std::printf("settings_frame_vs_empty_window: not measured (%s)\n", window.failure->c_str());
        return 0;
    }
    return measure(window);
}
