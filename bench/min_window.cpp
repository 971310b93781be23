// The GLFW + ImGui floors of the window figures, run by the measuring scripts:
//   --window        the start-up floor for bench/program.sh: one frame of the empty
//                   window (support/floor_window.h, also the floor of the frame
//                   benches) is drawn just after the window is mapped, then the
//                   program waits to be ended;
//   --panel MS      the idle floor for bench/frame_idle.sh: a full-window panel with
//                   40 lines of text is redrawn every MS milliseconds until the
//                   program is ended.
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/floor_window.h"
#include "support/imgui_window.h"

namespace {

using kestrava::bench::render;

// A panel over the whole window, like the program's pages, with 40 lines of text.
void draw_panel(int pass) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::Begin("##panel", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    for (int line = 0; line < 40; ++line) {
        const std::string text = fmt::format("Строка {} прохода {}", line + 1, pass);
        ImGui::TextUnformatted(text.c_str());
    }
    ImGui::End();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc >= 2 ? argv[1] : "";
    const int period_ms = mode == "--panel" && argc >= 3 ? std::atoi(argv[2]) : 0;
    if (mode != "--window" && period_ms <= 0) {
        std::puts("not measured (run by bench/program.sh and bench/frame_idle.sh)");
        return 0;
    }
    GLFWwindow* window = kestrava::bench::open_imgui_window(640, 480, "kestrava-min-window");
    if (window == nullptr) return 1;

    glfwShowWindow(window);
    glfwPollEvents();
    if (period_ms <= 0) {
        render(window, kestrava::bench::draw_floor_window);
        // Stay up until the measuring script ends us.
        while (!glfwWindowShouldClose(window)) glfwWaitEventsTimeout(1.0);
    } else {
        // A pass every period, whatever the events, until the script ends us.
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::milliseconds(period_ms);
        for (int pass = 0; !glfwWindowShouldClose(window); ++pass) {
            const auto next = Clock::now() + period;
            render(window, [pass] { draw_panel(pass); });
            for (auto now = Clock::now(); now < next; now = Clock::now()) {
                glfwWaitEventsTimeout(std::chrono::duration<double>(next - now).count());
            }
        }
    }
    kestrava::bench::close_imgui_window(window);
    return 0;
}
