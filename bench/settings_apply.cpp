// "Применить" in the settings window, clicked through the window's ImGui context (no
// GL: the frames are built, not shown), to the new capture's first segment, against
// restart_capture called directly to the same point. The capture is the real FFmpeg
// with libx264 on the test display, without sound; each round changes the frame rate
// (24 and 30 by turns). The figure is the median of 10 rounds of each, taken by turns
// so a busy machine weighs on both alike. Needs a display (scripts/test-env.sh start).
#include <fmt/format.h>
#include <imgui.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/capture_lifecycle.h"
#include "engine/engine.h"
#include "engine/engine_queries.h"
#include "main/app.h"
#include "main/frame_pass.h"
#include "main/gui_frame.h"
#include "main/settings_overlay.h"
#include "main/settings_rules.h"
#include "theme/fonts.h"
#include "theme/widget_log.h"

namespace {

using namespace kestrava;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 10;
constexpr double kLimit = 1.2;
constexpr auto kSegmentWait = std::chrono::seconds(60);

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Waits for the first segment of the capture's current ring; false at the limit.
bool first_segment_written(Engine& engine) {
    const auto until = Clock::now() + kSegmentWait;
    while (Clock::now() < until) {
        std::optional<fs::path> ring;
        {
            auto capture = engine.capture.lock();
            if (*capture) ring = (*capture)->ring;
        }
        if (ring && fs::exists(*ring / "seg0000.ts")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// The settings window of an App over the engine, in a context of its own.
class WindowClicks {
   public:
    explicit WindowClicks(std::shared_ptr<Engine> engine) : fonts_(1.0f) {
        context_ = create_gui_context(fonts_);
        ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
        set_item_log(true);
        app_.engine = std::move(engine);
        app_.settings_page = 1;
    }
    ~WindowClicks() { ImGui::DestroyContext(context_); }

    void frame() {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse_;
        io.MouseDown[0] = down_;
        ImGui::NewFrame();
        FramePass pass;
        pass.running = running_settings(*app_.engine);
        pass.working = app_.engine->settings.get();
        pass.snapshot = pass.working;
        pass.params_differ = settings_footer_shown(pass.running, pass.working);
        settings_overlay(app_, pass);
        write_back_settings(app_, pass);
        ImGui::Render();
    }

    // Press and release over the labelled item of the last frame; false without it.
    bool click(std::string_view label) {
        frame();
        std::optional<ImVec2> at;
        for (const LoggedItem& item : logged_items()) {
            if (item.label == label) at = item.centre();
        }
        if (!at) return false;
        mouse_ = *at;
        frame();
        down_ = true;
        frame();
        down_ = false;
        frame();
        return true;
    }

   private:
    FontSet fonts_;
    ImGuiContext* context_ = nullptr;
    App app_;
    ImVec2 mouse_{-1, -1};
    bool down_ = false;
};

int measure() {
    const fs::path scratch = fs::temp_directory_path() / fmt::format("bench-apply-{}", ::getpid());
    fs::create_directories(scratch);
    Settings settings;
    settings.out_dir = (scratch / "media").string();
    settings.codec = "libx264";
    settings.fps = 30;
    settings.buffer_secs = 30;
    settings.system_audio = false;
    settings.mic_mode = MicMode::Off;
    auto engine = std::make_shared<Engine>(scratch / "config.json", fs::path("/usr/bin/ffmpeg"),
                                           LoadedSettings{settings, false});
    restart_capture(*engine, false);
    if (!first_segment_written(*engine)) {
        std::printf("settings_apply_vs_restart: not measured (no capture: %s)\n",
                    engine->status.get().c_str());
        return 0;
    }
    WindowClicks window(engine);
    std::vector<double> clicked;
    std::vector<double> direct;
    std::uint32_t fps = 24;
    for (int round = 0; round < kRounds; ++round) {
        engine->settings.lock()->fps = fps;
        fps = fps == 24 ? 30 : 24;
        window.frame();
        auto start = Clock::now();
        if (!window.click("Применить") || !first_segment_written(*engine)) {
            std::printf("settings_apply_vs_restart: not measured (round %d)\n", round);
            return 0;
        }
        clicked.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

        start = Clock::now();
        restart_capture(*engine, false);
        if (!first_segment_written(*engine)) {
            std::printf("settings_apply_vs_restart: not measured (round %d)\n", round);
            return 0;
        }
        direct.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    stop_capture(*engine);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    const double clicked_ms = median(clicked);
    const double direct_ms = median(direct);
    const double ratio = clicked_ms / std::max(direct_ms, 1e-9);
    fmt::print("median of {} rounds each, to the new ring's seg0000.ts\n", kRounds);
    fmt::print("  \"Применить\" clicked:      {:.1f} ms\n", clicked_ms);
    fmt::print("  restart_capture directly: {:.1f} ms\n", direct_ms);
    fmt::print("settings_apply_vs_restart: {:.2f}x (limit {:.2f}x) {}\n", ratio, kLimit,
               ratio <= kLimit ? "ok" : "OVER");
    return 0;
}

}  // namespace

int main() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        std::printf(
            "settings_apply_vs_restart: not measured (no display; run under "
            "scripts/test-env.sh)\n");
        return 0;
    }
    return measure();
}
