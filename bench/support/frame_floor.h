// The common floor of the window frame figures and the way they are timed: the
// empty window of bench_min_window (one small ImGui window with one line of text),
// and series of frames of the program's window measured in alternating blocks
// against that floor in the same run, each frame through the program's frame
// (run_gui_frame), swapped and waited for with glFinish. Each kind of frame is
// measured twice: as the program's window draws it (a frame the same as the one on
// the screen is left undrawn and unswapped, which is what the user's machine pays
// while nothing changes), and drawn in full every time (what a change costs). The
// floor is the empty window drawn in full every time, as bench_min_window draws it.
#pragma once

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "main/frame_hash.h"
#include "main/gui_frame.h"
#include "main/redraw_gate.h"
#include "support/floor_window.h"
#include "support/page_window.h"

namespace kestrava::bench {

struct FrameCost {
    double wall_ms = 0;  // from the start of the pass to the end of its GL work
    double cpu_ms = 0;   // the UI thread's, for the pass up to the swap
    double all_ms = 0;   // the process's, every thread (llvmpipe's too), to the end
    bool drawn = true;   // rendered and swapped
};

inline double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One frame of `frame` in the window: with a gate as the window loop draws it
// (swapped only when drawn), without one drawn in full.
inline FrameCost timed_frame(const ProgramWindow& window, const GuiFrame& frame,
                             RedrawGate* gate = nullptr) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const double all_start = process_cpu_seconds();
    const double cpu_start = thread_cpu_seconds();
    const bool drawn = run_gui_frame(window.handle(), window.scale, frame, gate);
    const double cpu = thread_cpu_seconds() - cpu_start;
    if (drawn) glfwSwapBuffers(window.handle());
    glFinish();
    glfwPollEvents();
    return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(), cpu * 1e3,
            (process_cpu_seconds() - all_start) * 1e3, drawn};
}

// The median time of fingerprinting the last frame's draw data, in microseconds.
inline double fingerprint_us(const ProgramWindow& window) {
    using Clock = std::chrono::steady_clock;
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window.handle(), &width, &height);
    const ImDrawData& data = *ImGui::GetDrawData();
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        const auto start = Clock::now();
        (void)frame_fingerprint(data, {width, height});
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A kind of frame: `show` runs before each block of its frames (put the page up,
// close it), `draw` inside each pass.
struct FrameSeries {
    std::string name;
    std::function<void()> show;
    std::function<void()> draw;
    bool gated = false;  // drawn as the window loop draws it
    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<double> all;
    int drawn = 0;              // measured frames rendered and swapped
    double fingerprint_us = 0;  // the last frame's
    int vertices = 0;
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
        series_.push_back(series(
            "floor (empty window)", [] {}, draw_floor_window, false));
    }

    // Two series: as the window draws them, at the index returned, and drawn in full
    // every time, at the next.
    std::size_t add(const std::string& name, const std::function<void()>& show,
                    const std::function<void()>& draw) {
        series_.push_back(series(name, show, draw, true));
        series_.push_back(series(name + ", full redraw", show, draw, false));
        return series_.size() - 2;
    }

    void run() {
        constexpr int kLead = 3;
        while (series_.front().wall.size() < static_cast<std::size_t>(frames_)) {
            for (FrameSeries& s : series_) {
                s.show();
                frame_.draw = s.draw;
                // Another series has been on the screen meanwhile.
                gate_.force();
                RedrawGate* gate = s.gated ? &gate_ : nullptr;
                for (int i = 0; i < kLead; ++i) (void)timed_frame(window_, frame_, gate);
                for (int i = 0; i < block_; ++i) {
                    const FrameCost cost = timed_frame(window_, frame_, gate);
                    s.wall.push_back(cost.wall_ms);
                    s.cpu.push_back(cost.cpu_ms);
                    s.all.push_back(cost.all_ms);
                    s.drawn += cost.drawn ? 1 : 0;
                }
                s.fingerprint_us = fingerprint_us(window_);
                s.vertices = ImGui::GetDrawData()->TotalVtxCount;
            }
        }
    }

    double floor_ms() const { return median(series_.front().wall); }
    double wall_ms(std::size_t i) const { return median(series_[i].wall); }
    double ratio(std::size_t i) const { return wall_ms(i) / std::max(floor_ms(), 1e-9); }

    // One line a series: its median wall time, its ratio to the floor, the CPU of the
    // UI thread and of the whole process (the rasteriser's threads) per frame, how
    // many of its frames were drawn, and what fingerprinting one of its frames costs.
    void print() const {
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(window_.handle(), &width, &height);
        fmt::print("window {}x{}; median of {} frames each, in blocks of {}\n", width, height,
                   frames_, block_);
        for (const FrameSeries& s : series_) {
            fmt::print(
                "  {:<54} {:7.3f} ms {:6.2f}x the floor (CPU: UI thread {:.3f} ms, all "
                "threads {:.3f} ms; drawn {}/{}; fingerprint {:.1f} us for {} vertices)\n",
                s.name, median(s.wall), median(s.wall) / std::max(floor_ms(), 1e-9), median(s.cpu),
                median(s.all), s.drawn, s.wall.size(), s.fingerprint_us, s.vertices);
        }
    }

   private:
    static FrameSeries series(std::string name, std::function<void()> show,
                              std::function<void()> draw, bool gated) {
        FrameSeries s;
        s.name = std::move(name);
        s.show = std::move(show);
        s.draw = std::move(draw);
        s.gated = gated;
        return s;
    }

    const ProgramWindow& window_;
    int frames_;
    int block_;
    GuiFrame frame_;
    RedrawGate gate_;
    std::vector<FrameSeries> series_;
};

}  // namespace kestrava::bench
