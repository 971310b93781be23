// The source picker in the program's own window (GLFW + OpenGL 3, on the test
// display's llvmpipe): the "Приложения" tab with 12 stills made into textures (10
// program windows with icons and 2 monitors), against the common floor, the empty
// window of bench_min_window in the same window (support/frame_floor.h). The dimmed
// backdrop alone is measured too: it is the fill of one window-sized translucent
// rectangle, which the picker cannot do without. Each is measured as the window
// draws it (the stills stay the same while the picker is open, so a frame the same
// as the one on the screen is left undrawn: the figure the limit applies to) and
// drawn in full every time (printed beside it). Each frame is drawn with swap
// interval 0 and waited for with glFinish; the figure is the median wall time of 300
// frames of each, taken in alternating blocks so a busy machine weighs on all alike;
// the UI thread's CPU time of the same frames is printed beside it (on llvmpipe the
// wall time is mostly the rasteriser's filling). Needs a display
// (scripts/test-env.sh start).
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "sources/preview_pixels.h"
#include "sources/source_picker.h"
#include "sources/source_picker_window.h"
#include "support/frame_floor.h"
#include "support/page_window.h"
#include "theme/overlay.h"

namespace {

using namespace kestrava;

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

int measure(const bench::ProgramWindow& window) {
    SourcePicker picker = full_picker();
    Settings working;
    working.window_exe = "game3.exe";
    const std::vector<Monitor> monitors = {{"A", 0, 0, 1920, 1080}, {"B", 1920, 0, 1920, 1080}};
    bench::FloorRun run(window, kFramesEach, kBlock);
    (void)run.add(
        "dimmed backdrop alone", [] {}, [] { (void)modal_backdrop(); });
    const std::size_t open = run.add(
        "picker with 12 stills", [] {},
        [&] { (void)source_picker_window(picker, working, monitors, false); });
    run.run();
    fmt::print("{} textures\n", picker.textures.size());
    run.print();
    const double ratio = run.ratio(open);
    fmt::print("picker_frame_vs_empty_window: {:.2f}x (limit {:.2f}x) {}\n", ratio, kLimit,
               ratio <= kLimit ? "ok" : "OVER");
    fmt::print("picker_frame_full_redraw_vs_empty_window: {:.2f}x\n", run.ratio(open + 1));
    return 0;
}

}  // namespace

int main() {
    const bench::ProgramWindow window;
    if (window.failure) {
        std::printf("picker_frame_vs_empty_window: not measured (%s)\n", window.failure->c_str());
        return 0;
    }
    return measure(window);
}
