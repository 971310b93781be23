// The floor of the player demo's own CPU while playing (bench/player_cpu.sh): runs an
// FFmpeg command that writes raw RGBA frames to its output, reads them on the one
// thread, and shows each at its time (frame n at n / fps after the first) by
// uploading it into one texture drawn across a GLFW + ImGui window. Nothing else.
//   player_frame_floor --size WxH [--window WxH] --fps F --skip N --frames M
//                      -- <ffmpeg> <args...>
// Prints "cpu <seconds> wall <seconds> frames <count>": this process's CPU and wall
// time from frame N to frame N + M (fewer when the stream ends first).
#include <fcntl.h>
#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/imgui_window.h"
#include "theme/texture.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int width = 0;  // of the frames
    int height = 0;
    int window_width = 0;  // of the window; the frame's size when not given
    int window_height = 0;
    double fps = 0;
    long skip = 0;
    long frames = 0;
    std::vector<std::string> command;
};

bool parse(int argc, char** argv, Options& o) {
    int i = 1;
    for (; i + 1 < argc; i += 2) {
        const std::string_view key = argv[i];
        if (key == "--") break;
        if (key == "--size") {
            if (std::sscanf(argv[i + 1], "%dx%d", &o.width, &o.height) != 2) return false;
        } else if (key == "--window") {
            if (std::sscanf(argv[i + 1], "%dx%d", &o.window_width, &o.window_height) != 2) {
                return false;
            }
        } else if (key == "--fps") {
            o.fps = std::strtod(argv[i + 1], nullptr);
        } else if (key == "--skip") {
            o.skip = std::strtol(argv[i + 1], nullptr, 10);
        } else if (key == "--frames") {
            o.frames = std::strtol(argv[i + 1], nullptr, 10);
        } else {
            return false;
        }
    }
    if (i >= argc || std::string_view(argv[i]) != "--") return false;
    for (++i; i < argc; ++i) o.command.emplace_back(argv[i]);
    if (o.window_width <= 0 || o.window_height <= 0) {
        o.window_width = o.width;
        o.window_height = o.height;
    }
    return o.width > 0 && o.height > 0 && o.fps > 0 && o.frames > 0 && o.command.size() > 1;
}

double process_cpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Fills the buffer from the pipe; false at the end of the stream or on an error.
bool read_frame(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The frame across the whole window.
void draw(const kestrava::Texture& texture) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::GetBackgroundDrawList()->AddImage(
        texture.id(), viewport->Pos,
        ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y));
}

// Reads and shows frames until the last one measured (or the end of the stream); the
// texture lives only while the window's context does.
struct Shown {
    double cpu = 0;
    double wall = 0;
    long frames = 0;
};

Shown show_frames(GLFWwindow* window, int pipe, const Options& options) {
    const std::size_t size =
        static_cast<std::size_t>(options.width) * static_cast<std::size_t>(options.height) * 4;
    const auto frame = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    kestrava::Texture texture;
    const long last = options.skip + options.frames;
    Clock::time_point first{};
    double cpu_start = 0;
    Clock::time_point wall_start{};
    long n = 0;
    for (; n < last && !glfwWindowShouldClose(window); ++n) {
        if (!read_frame(pipe, frame.get(), size)) break;
        const auto now = Clock::now();
        if (n == 0) first = now;
        const auto due = first + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(n / options.fps));
        if (due > now) std::this_thread::sleep_until(due);
        if (n == options.skip) {
            cpu_start = process_cpu();
            wall_start = Clock::now();
        }
        texture.upload(options.width, options.height, {frame.get(), size});
        glfwPollEvents();
        kestrava::bench::render(window, [&texture] { draw(texture); });
    }
    if (n <= options.skip) return {};
    return {process_cpu() - cpu_start,
            std::chrono::duration<double>(Clock::now() - wall_start).count(), n - options.skip};
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::puts("not measured (run by bench/player_cpu.sh)");
        return 0;
    }
    kestrava::Command command{.program = options.command[0],
                              .args = {options.command.begin() + 1, options.command.end()},
                              .out = kestrava::Stdio::Pipe};
    auto child = kestrava::spawn(command);
    if (!child) {
        std::fprintf(stderr, "%s\n", child.error().c_str());
        return 1;
    }
    const kestrava::UniqueFd pipe = child->take_stdout();
    fcntl(pipe.get(), F_SETPIPE_SZ, 1 << 20);

    GLFWwindow* window = kestrava::bench::open_imgui_window(
        options.window_width, options.window_height, "kestrava-frame-floor");
    if (window == nullptr) return 1;
    glfwShowWindow(window);

    const Shown shown = show_frames(window, pipe.get(), options);
    child->kill();
    (void)child->wait();
    fmt::print("cpu {:.3f} wall {:.3f} frames {}\n", shown.cpu, shown.wall, shown.frames);

    kestrava::bench::close_imgui_window(window);
    return 0;
}
