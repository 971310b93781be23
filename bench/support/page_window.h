// The program's own window (GLFW + OpenGL 3 on the test display, swap interval 0)
// for the benchmarks of whole pages: the window opened and maximised as the program
// opens it, and one pass of the sidebar beside the central area drawn in it with
// the pointer put where the benchmark says. Each frame is waited for with glFinish;
// a frame's figure is the UI thread's CPU time (CLOCK_THREAD_CPUTIME_ID).
#pragma once

#include <imgui.h>
#include <time.h>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main/central_area.h"
#include "main/frame_panels.h"
#include "main/frame_pass.h"
#include "main/gui_frame.h"
#include "main/main_window.h"
#include "main/sidebar.h"
#include "player/media_probe.h"
#include "support/library_items.h"

namespace kestrava::bench {

inline double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The maximised main window with the window's ImGui context; `failure` says why
// there is none (no display, no GLFW, no window).
class ProgramWindow {
   public:
    ProgramWindow() {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            failure = "no display; run under scripts/test-env.sh";
            return;
        }
        if (glfwInit() != GLFW_TRUE) {
            failure = "GLFW does not start";
            return;
        }
        scale = primary_content_scale();
        fonts_.emplace(scale);
        auto created = MainWindow::create(WindowGeometry{});
        if (!created) {
            failure = created.error();
            return;
        }
        window_ = std::move(*created);
        glfwMakeContextCurrent(window_->handle());
        glfwSwapInterval(0);
        (void)create_gui_context(*fonts_);
        ImGui_ImplGlfw_InitForOpenGL(window_->handle(), false);
        ImGui_ImplOpenGL3_Init("#version 130");
        window_->show();
        // The window manager maximises the window once it is mapped.
        using Clock = std::chrono::steady_clock;
        for (const auto until = Clock::now() + std::chrono::seconds(2); Clock::now() < until;) {
            glfwWaitEventsTimeout(0.05);
        }
    }
    ~ProgramWindow() {
        if (window_) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplGlfw_Shutdown();
            ImGui::DestroyContext();
            window_.reset();
        }
        fonts_.reset();
        glfwTerminate();
    }
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    GLFWwindow* handle() const { return window_ ? window_->handle() : nullptr; }

    std::optional<std::string> failure;
    float scale = 1.0f;

   private:
    std::optional<FontSet> fonts_;
    std::unique_ptr<MainWindow> window_;
};

// The pointer of the next frame, in points; none: away from the window.
struct Pointer {
    std::optional<ImVec2> at;
    bool down = false;
    bool ctrl_s = false;  // Ctrl+S held down
};

// The application's sidebar and central area as a pass draws them, in the window.
class WindowPass {
   public:
    WindowPass(const ProgramWindow& window, LibraryApp& page) : window_(window), page_(page) {
        pass_.working = page_.settings;
        frame_.clear_color = {0, 0, 0, 1};
        frame_.before_new_frame = [this] {
            ImGuiIO& io = ImGui::GetIO();
            io.MousePos = pointer.at.value_or(ImVec2(-FLT_MAX, -FLT_MAX));
            io.MouseDown[0] = pointer.down;
            io.KeyCtrl = pointer.ctrl_s;
            io.KeysDown[GLFW_KEY_S] = pointer.ctrl_s;
        };
        frame_.draw = [this] {
            page_.schedule.begin_pass();
            side_panel([this] { draw_sidebar(page_.app, pass_); });
            central_panel(false, [this] { central_area(page_.app, pass_); });
        };
    }

    // One frame, to the end of its GL work.
    void frame() {
        run_gui_frame(window_.handle(), window_.scale, frame_);
        glfwSwapBuffers(window_.handle());
        glFinish();
        glfwPollEvents();
    }

    // One frame; the UI thread's CPU seconds for it.
    double frame_cpu() {
        const double before = thread_cpu_seconds();
        frame();
        return thread_cpu_seconds() - before;
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    Pointer pointer;

   private:
    const ProgramWindow& window_;
    LibraryApp& page_;
    FramePass pass_;
    GuiFrame frame_;
};

// Opens `file` in the application's player page as the program does once it is
// probed, and waits for its whole waveform; false when the file cannot be probed.
inline bool open_player(App& app, const std::filesystem::path& ffmpeg,
                        const std::filesystem::path& file) {
    const std::optional<ProbeInfo> probe = probe_media(ffmpeg, file);
    if (!probe) return false;
    app.player.emplace(Player(ffmpeg, file, *probe));
    while (!app.player->player.waveform.done()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// `count` frames at about 60 a second on the real clock, `before(i)` run ahead of
// frame i; the UI thread's CPU seconds of each.
template <typename Before>
std::vector<double> paced_frames(WindowPass& pass, int count, Before&& before) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kPeriod = std::chrono::milliseconds(16);
    std::vector<double> costs;
    costs.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Clock::time_point start = Clock::now();
        before(i);
        costs.push_back(pass.frame_cpu());
        std::this_thread::sleep_until(start + kPeriod);
    }
    return costs;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace kestrava::bench
