// The library page in the program's own window and frame (GLFW + OpenGL 3, on the
// test display's llvmpipe), with the sidebar beside it: the replays tab with 10,000 items scrolled
// to the middle, pictures on its shown tiles, against the same page on an empty tab. Each frame is
// drawn with swap interval 0 and waited for with glFinish; the figure is the median of 300 frames
// of each, taken in alternating blocks so a busy machine weighs on both alike. Needs a display
// (scripts/test-env.sh start).
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "gallery/thumbnail_cache.h"
#include "support/library_items.h"
#include "support/page_window.h"

namespace {

using namespace kestrava;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 10'000;
constexpr int kFramesEach = 300;
constexpr int kBlock = 50;
constexpr double kLimit = 1.5;
constexpr std::uint64_t kReplaysTab = 0;
constexpr std::uint64_t kClipsTab = 1;  // empty

// The page in the window, the tab shown as asked.
class WindowPage {
   public:
    explicit WindowPage(const bench::ProgramWindow& window) : pass_(window, page_) {}

    // Shows the tab; the replays scrolled to the middle.
    void show_tab(std::uint64_t tab) {
        page_.app.tab = tab;
        frames(3);
        if (tab != kReplaysTab) return;
        bench::scroll_page_to_middle();
        frames(3);
    }

    // Gives every tile shown a picture.
    void give_pictures() {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kThumbWidth) * kThumbHeight * 4);
        for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7);
        std::vector<std::filesystem::path> asked;
        for (const auto& [path, size] : page_.app.replays.requested()) asked.push_back(path);
        for (const auto& path : asked) page_.app.replays.show_thumbnail(path, 42.0, rgba);
        frames(3);
    }

    std::size_t pictures() const { return page_.app.replays.textures().size(); }

    // One frame; its time to the end of the GL work.
    double frame_ms() {
        const auto start = Clock::now();
        pass_.frame();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    void frames(int n) { pass_.frames(n); }

   private:
    bench::LibraryApp page_{kItems};
    bench::WindowPass pass_;
};

int measure(const bench::ProgramWindow& window) {
    WindowPage page(window);
    page.show_tab(kReplaysTab);
    page.give_pictures();
    std::vector<double> full;
    std::vector<double> empty;
    while (full.size() < kFramesEach) {
        page.show_tab(kReplaysTab);
        for (int i = 0; i < kBlock; ++i) full.push_back(page.frame_ms());
        page.show_tab(kClipsTab);
        for (int i = 0; i < kBlock; ++i) empty.push_back(page.frame_ms());
    }
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window.handle(), &width, &height);
    const double full_ms = bench::median(full);
    const double empty_ms = bench::median(empty);
    const double ratio = full_ms / std::max(empty_ms, 1e-9);
    fmt::print("window {}x{}, {} pictures on the shown tiles; median of {} frames each\n", width,
               height, page.pictures(), kFramesEach);
    fmt::print("  10,000 items scrolled to the middle: {:.3f} ms\n", full_ms);
    fmt::print("  empty tab:                           {:.3f} ms\n", empty_ms);
    fmt::print("library_frame_window_10000_vs_empty_tab: {:.2f}x (limit {:.2f}x) {}\n", ratio,
               kLimit, ratio <= kLimit ? "ok" : "OVER");
    return 0;
}

}  // namespace

int main() {
    const bench::ProgramWindow window;
    if (window.failure) {
        std::printf("library_frame_window_10000_vs_empty_tab: not measured (%s)\n",
                    window.failure->c_str());
        return 0;
    }
    return measure(window);
}
