// The library page in the program's own window and frame (GLFW + OpenGL 3, on the
// test display's llvmpipe), with the sidebar beside it: the replays tab with 10,000 items scrolled
// to the middle, pictures on its shown tiles, against the same page on an empty tab. Each frame is
// drawn with swap interval 0 and waited for with glFinish; the figure is the median of 300 frames
// of each, taken in alternating blocks so a busy machine weighs on both alike. Needs a display
// (scripts/test-env.sh start).
#include <imgui.h>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gallery/thumbnail_cache.h"
#include "main/central_area.h"
#include "main/frame_panels.h"
#include "main/frame_pass.h"
#include "main/gui_frame.h"
#include "main/main_window.h"
#include "main/sidebar.h"
#include "support/library_items.h"

namespace {

using namespace kestrava;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 10'000;
constexpr int kFramesEach = 300;
constexpr int kBlock = 50;
constexpr double kLimit = 1.5;
constexpr std::uint64_t kReplaysTab = 0;
constexpr std::uint64_t kClipsTab = 1;  // empty

// The window's two panels as a pass draws them: the sidebar and the page.
class WindowPage {
   public:
    WindowPage(GLFWwindow* window, float scale) : window_(window), scale_(scale) {
        pass_.working = page_.settings;
        frame_.clear_color = {0, 0, 0, 1};
        frame_.before_new_frame = [] {
            // No pointer over the page: no tile is hovered.
            ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        };
        frame_.draw = [this] {
            page_.schedule.begin_pass();
            side_panel([this] { draw_sidebar(page_.app, pass_); });
            central_panel(false, [this] { central_area(page_.app, pass_); });
        };
    }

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
        run_gui_frame(window_, scale_, frame_);
        glfwSwapBuffers(window_);
        glFinish();
        glfwPollEvents();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) frame_ms();
    }

   private:
    GLFWwindow* window_;
    float scale_;
    bench::LibraryApp page_{kItems};
    FramePass pass_;
    GuiFrame frame_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

int measure(GLFWwindow* window, float scale) {
    WindowPage page(window, scale);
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
    glfwGetFramebufferSize(window, &width, &height);
    const double full_ms = median(full);
    const double empty_ms = median(empty);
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
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        std::puts(
            "library_frame_window_10000_vs_empty_tab: not measured (no display; run "
            "under scripts/test-env.sh)");
        return 0;
    }
    if (glfwInit() != GLFW_TRUE) {
        std::puts("library_frame_window_10000_vs_empty_tab: not measured (GLFW does not start)");
        return 0;
    }
    const float scale = primary_content_scale();
    const FontSet fonts(scale);
    auto created = MainWindow::create(WindowGeometry{});
    if (!created) {
        std::printf("library_frame_window_10000_vs_empty_tab: not measured (%s)\n",
                    created.error().c_str());
        return 0;
    }
    std::unique_ptr<MainWindow> window = std::move(*created);
    glfwMakeContextCurrent(window->handle());
    glfwSwapInterval(0);
    (void)create_gui_context(fonts);
    ImGui_ImplGlfw_InitForOpenGL(window->handle(), false);
    ImGui_ImplOpenGL3_Init("#version 130");
    window->show();
    // The window manager maximises the window once it is mapped.
    for (const auto until = Clock::now() + std::chrono::seconds(2); Clock::now() < until;) {
        glfwWaitEventsTimeout(0.05);
    }
    const int status = measure(window->handle(), scale);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    window.reset();
    glfwTerminate();
    return status;
}
