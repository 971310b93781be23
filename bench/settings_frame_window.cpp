// The settings window in the program's own window and frame (GLFW + OpenGL 3, on the
// test display's llvmpipe), over the sidebar and an empty library: the General,
// Appearance and About pages (About after its first drawing, which reads FFmpeg's
// version once), each against an empty frame of the same window (nothing drawn but
// the clear). Each frame is drawn with swap interval 0 and waited for with glFinish;
// the figure is the median of 300 frames of each, taken in alternating blocks so a
// busy machine weighs on both alike. Needs a display (scripts/test-env.sh start).
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "main/settings_overlay.h"
#include "support/library_items.h"
#include "support/page_window.h"

namespace {

using namespace kestrava;
using Clock = std::chrono::steady_clock;

constexpr int kFramesEach = 300;
constexpr int kBlock = 50;
constexpr double kLimit = 1.5;

struct Page {
    std::uint8_t number;
    std::string_view name;
};
constexpr Page kPages[] = {{6, "general"}, {7, "appearance"}, {8, "about"}};

// One frame of the window, with or without the settings window; its time to the end
// of the GL work.
class SettingsFrames {
   public:
    explicit SettingsFrames(const bench::ProgramWindow& window) : window_(window) {
        frame_.clear_color = {0, 0, 0, 1};
        frame_.draw = [this] {
            if (!full_) return;
            page_.schedule.begin_pass();
            FramePass pass;
            pass.working = page_.app.engine->settings.get();
            pass.snapshot = pass.working;
            side_panel([&] { draw_sidebar(page_.app, pass); });
            central_panel(false, [&] { central_area(page_.app, pass); });
            settings_overlay(page_.app, pass);
        };
    }

    void show(std::uint8_t page) {
        page_.app.settings_page = page;
        full_ = true;
        for (int i = 0; i < 3; ++i) frame_ms();
    }
    void show_nothing() { full_ = false; }

    double frame_ms() {
        const auto start = Clock::now();
        run_gui_frame(window_.handle(), window_.scale, frame_);
        glfwSwapBuffers(window_.handle());
        glFinish();
        glfwPollEvents();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

   private:
    const bench::ProgramWindow& window_;
    bench::LibraryApp page_{0};
    GuiFrame frame_;
    bool full_ = false;
};

int measure(const bench::ProgramWindow& window) {
    SettingsFrames frames(window);
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window.handle(), &width, &height);
    fmt::print("window {}x{}; median of {} frames each\n", width, height, kFramesEach);
    for (const Page& page : kPages) {
        std::vector<double> full;
        std::vector<double> empty;
        while (full.size() < kFramesEach) {
            frames.show(page.number);
            for (int i = 0; i < kBlock; ++i) full.push_back(frames.frame_ms());
            frames.show_nothing();
            for (int i = 0; i < kBlock; ++i) empty.push_back(frames.frame_ms());
        }
        const double full_ms = bench::median(full);
        const double empty_ms = bench::median(empty);
        const double ratio = full_ms / std::max(empty_ms, 1e-9);
        fmt::print("  {} page: {:.3f} ms, empty frame: {:.3f} ms\n", page.name, full_ms, empty_ms);
        fmt::print("settings_frame_{}_vs_empty_window: {:.2f}x (limit {:.2f}x) {}\n", page.name,
                   ratio, kLimit, ratio <= kLimit ? "ok" : "OVER");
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
