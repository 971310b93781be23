// The source picker in the program's own window (GLFW + OpenGL 3, on the test
// display's llvmpipe): the "Приложения" tab with 12 stills made into textures (10
// program windows with icons and 2 monitors), against an empty frame of the same
// window. Each frame is drawn with swap interval 0 and waited for with glFinish; the
// figure is the median wall time of 300 frames of each, taken in alternating blocks
// so a busy machine weighs on both alike; the UI thread's CPU time of the same frames
// is printed beside it (on llvmpipe the wall time is mostly the rasteriser's filling
// of the dimmed backdrop and the stills). Needs a display (scripts/test-env.sh start).
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "main/gui_frame.h"
#include "sources/preview_pixels.h"
#include "sources/source_picker.h"
#include "sources/source_picker_window.h"
#include "support/page_window.h"

namespace {

using namespace kestrava;
using Clock = std::chrono::steady_clock;

constexpr int kWindows = 10;
constexpr int kFramesEach = 300;
constexpr int kBlock = 50;
constexpr double kLimit = 1.5;

std::vector<std::uint8_t> pattern(std::size_t bytes, std::uint8_t seed) {
    std::vector<std::uint8_t> rgba(bytes);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        rgba[i] = static_cast<std::uint8_t>(i * 7 + seed);
    }
    return rgba;
}

SourcePicker full_picker() {
    SourcePicker picker;
    for (int i = 0; i < kWindows; ++i) {
        const auto id = static_cast<std::uint32_t>(100 + i);
        const std::string path = fmt::format("/opt/game{}/game{}.exe", i, i);
        picker.windows.push_back({fmt::format("Окно программы номер {}", i + 1),
                                  fmt::format("game{}.exe", i), path, id,
                                  static_cast<std::uint32_t>(i + 1)});
        picker.shared->results.push_back({PreviewKey::window(id), kPreviewWidth,
                                          pattern(kPreviewBytes, static_cast<std::uint8_t>(i))});
        picker.shared->results.push_back(
            {PreviewKey::exe(path), kIconSide, pattern(kIconBytes, static_cast<std::uint8_t>(i))});
    }
    for (std::size_t m = 0; m < 2; ++m) {
        picker.shared->results.push_back(
            {PreviewKey::monitor(m), kPreviewWidth, pattern(kPreviewBytes, 99)});
    }
    picker.tab = 0;
    picker.monitors_previewed = 2;
    picker.monitors_seen = 2;
    return picker;
}

class Bench {
   public:
    explicit Bench(const bench::ProgramWindow& window) : window_(window) {
        working_.window_exe = "game3.exe";
        frame_.clear_color = {0, 0, 0, 1};
        frame_.before_new_frame = [] { ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX); };
    }

    struct Cost {
        double wall_ms = 0;
        double cpu_ms = 0;  // the UI thread's
    };

    Cost frame(bool with_picker) {
        frame_.draw = [this, with_picker] {
            if (with_picker) (void)source_picker_window(picker_, working_, monitors_, false);
        };
        const auto start = Clock::now();
        const double cpu_start = bench::thread_cpu_seconds();
        run_gui_frame(window_.handle(), window_.scale, frame_);
        const double cpu = bench::thread_cpu_seconds() - cpu_start;
        glfwSwapBuffers(window_.handle());
        glFinish();
        glfwPollEvents();
        return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(), cpu * 1e3};
    }

    std::size_t textures() const { return picker_.textures.size(); }

   private:
    const bench::ProgramWindow& window_;
    SourcePicker picker_ = full_picker();
    Settings working_;
    std::vector<Monitor> monitors_ = {{"A", 0, 0, 1920, 1080}, {"B", 1920, 0, 1920, 1080}};
    GuiFrame frame_;
};

int measure(const bench::ProgramWindow& window) {
    Bench b(window);
    for (int i = 0; i < 5; ++i) (void)b.frame(true);
    std::vector<double> picker;
    std::vector<double> empty;
    std::vector<double> picker_cpu;
    std::vector<double> empty_cpu;
    while (picker.size() < kFramesEach) {
        for (int i = 0; i < kBlock; ++i) {
            const Bench::Cost cost = b.frame(true);
            picker.push_back(cost.wall_ms);
            picker_cpu.push_back(cost.cpu_ms);
        }
        for (int i = 0; i < kBlock; ++i) {
            const Bench::Cost cost = b.frame(false);
            empty.push_back(cost.wall_ms);
            empty_cpu.push_back(cost.cpu_ms);
        }
    }
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window.handle(), &width, &height);
    const double picker_ms = bench::median(picker);
    const double empty_ms = bench::median(empty);
    const double ratio = picker_ms / std::max(empty_ms, 1e-9);
    fmt::print("window {}x{}, {} textures; median of {} frames each\n", width, height, b.textures(),
               kFramesEach);
    fmt::print("  picker with 12 stills: {:.3f} ms (UI thread CPU {:.3f} ms)\n", picker_ms,
               bench::median(picker_cpu));
    fmt::print("  empty frame:           {:.3f} ms (UI thread CPU {:.3f} ms)\n", empty_ms,
               bench::median(empty_cpu));
    fmt::print("picker_frame_vs_empty_frame: {:.2f}x (limit {:.2f}x) {}\n", ratio, kLimit,
               ratio <= kLimit ? "ok" : "OVER");
    return 0;
}

}  // namespace

int main() {
    const bench::ProgramWindow window;
    if (window.failure) {
        std::printf("picker_frame_vs_empty_frame: not measured (%s)\n", window.failure->c_str());
        return 0;
    }
    return measure(window);
}
