// The common floor of the window frame figures and the way they are timed: the
// empty window of bench_min_window (one small ImGui window with one line of text),
// and series of frames of the program's window measured in alternating blocks
// against that floor in the same run, each frame through the program's frame
// (run_gui_frame), swapped and waited for with glFinish.
#pragma once

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "main/gui_frame.h"
#include "support/floor_window.h"
#include "support/page_window.h"

namespace kestrava::bench {

struct FrameCost {
    double wall_ms = 0;  // from the start of the pass to the end of its GL work
    double cpu_ms = 0;   // the UI thread's, for the pass up to the swap
    double all_ms = 0;   // the process's, every thread (llvmpipe's too), to the end
};

inline double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One frame of `frame` in the window.
inline FrameCost timed_frame(const ProgramWindow& window, const GuiFrame& frame) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const double all_start = process_cpu_seconds();
    const double cpu_start = thread_cpu_seconds();
    run_gui_frame(window.handle(), window.scale, frame);
    const double cpu = thread_cpu_seconds() - cpu_start;
    glfwSwapBuffers(window.handle());
    glFinish();
    glfwPollEvents();
    return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(), cpu * 1e3,
            (process_cpu_seconds() - all_start) * 1e3};
}

// A kind of frame: `show` runs before each block of its frames (put the page up,
// close it), `draw` inside each pass.
struct FrameSeries {
    std::string name;
    std::function<void()> show;
    std::function<void()> draw;
    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<double> all;
};

// The medians of `frames` frames of the floor and of each series, in blocks of
// `block` taken in turn (a few unmeasured frames lead each block), so a busy
// machine weighs on all alike.
class FloorRun {
   public:
    FloorRun(const ProgramWindow& window, int frames, int block)
        : window_(window), frames_(frames), block_(block) {
        frame_.clear_color = {0, 0, 0, 1};
        frame_.before_new_frame = [] { ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX); };
        series_.push_back({"floor (empty window)", [] {}, draw_floor_window, {}, {}, {}});
    }

    void add(std::string name, std::function<void()> show, std::function<void()> draw) {
        series_.push_back({std::move(name), std::move(show), std::move(draw), {}, {}, {}});
    }

    void run() {
        constexpr int kLead = 3;
        while (series_.front().wall.size() < static_cast<std::size_t>(frames_)) {
            for (FrameSeries& s : series_) {
                s.show();
                frame_.draw = s.draw;
                for (int i = 0; i < kLead; ++i) (void)timed_frame(window_, frame_);
                for (int i = 0; i < block_; ++i) {
                    const FrameCost cost = timed_frame(window_, frame_);
                    s.wall.push_back(cost.wall_ms);
                    s.cpu.push_back(cost.cpu_ms);
                    s.all.push_back(cost.all_ms);
                }
            }
        }
    }

    double floor_ms() const { return median(series_.front().wall); }
    double wall_ms(std::size_t i) const { return median(series_[i].wall); }
    double ratio(std::size_t i) const { return wall_ms(i) / std::max(floor_ms(), 1e-9); }

    // One line a series: its median wall time, its ratio to the floor, and the CPU of
    // the UI thread and of the whole process (the rasteriser's threads) per frame.
    void print() const {
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(window_.handle(), &width, &height);
        fmt::print("window {}x{}; median of {} frames each, in blocks of {}\n", width, height,
                   frames_, block_);
        for (const FrameSeries& s : series_) {
            fmt::print(
                "  {:<42} {:7.3f} ms {:6.2f}x the floor (CPU: UI thread {:.3f} ms, all "
                "threads {:.3f} ms)\n",
                s.name, median(s.wall), median(s.wall) / std::max(floor_ms(), 1e-9), median(s.cpu),
                median(s.all));
        }
    }

   private:
    const ProgramWindow& window_;
    int frames_;
    int block_;
    GuiFrame frame_;
    std::vector<FrameSeries> series_;
};

}  // namespace kestrava::bench
