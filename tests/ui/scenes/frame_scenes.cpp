// The main window's frame as the application object draws it, its state set here
// rather than by clicks, toasts off: stopped because FFmpeg is missing; waiting for
// a program that is not running, in the darkest theme with another accent; and the
// settings window's place over the stopped frame.
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/capture_lifecycle.h"
#include "engine/engine.h"
#include "main/app.h"
#include "notify/notify.h"
#include "program/app_fixture.h"
#include "support/scratch.h"
#include "ui/scene.h"

namespace kestrava::test {
namespace {

struct FrameSceneSetup {
    std::string window_exe;  // empty: the whole screen
    std::uint64_t theme = 0;
    std::uint64_t accent = 0;
    std::uint8_t settings_page = 0;
};

// The application object of a scene, with a shown, focused window and a clock that
// stands still.
struct FrameScene {
    FakeWindow window;
    RepaintSchedule::Clock::time_point now =
        RepaintSchedule::Clock::time_point{} + std::chrono::hours(1);
    RepaintSchedule schedule{[this] { return now; }};
    App app;

    explicit FrameScene(const FrameSceneSetup& setup) {
        window.is_shown = true;
        window.is_focused = true;
        toasts_enabled = false;
        sounds_enabled = false;
        {
            // Neither FFmpeg (no PATH, no program folder) nor a settings file that
            // outlives the scene.
            ScratchDir scratch;
            EngineOptions options;
            options.config_path = scratch / "config.json";
            options.exe_dir = scratch / "none";
            app.engine = new_engine(std::move(options));
        }
        Settings settings = app.engine->settings.get();
        settings.codec = "libx264";
        settings.window_exe = setup.window_exe;
        settings.theme = setup.theme;
        settings.accent = setup.accent;
        settings.toasts = false;
        settings.sounds = false;
        app.engine->settings.set(settings);
        // The capture's start as the program makes it: it fails for want of FFmpeg,
        // or waits for the program named.
        restart_capture(*app.engine, false);
        app.window = &window;
        app.schedule = &schedule;
        app.focused = true;
        app.settings_page = setup.settings_page;
    }
};

void register_frame_scene(const char* name, const FrameSceneSetup& setup) {
    SceneOptions options;
    options.theme = setup.theme;
    options.accent = setup.accent;
    options.frames = 6;  // the status block's foot is measured in the pass before
    auto scene = std::make_shared<std::unique_ptr<FrameScene>>();
    register_scene(name, options, [scene, setup] {
        if (!*scene) *scene = std::make_unique<FrameScene>(setup);
        (*scene)->app.ui();
    });
}

const bool registered = [] {
    register_frame_scene("frame_stopped_no_ffmpeg", {});
    register_frame_scene("frame_waiting_theme3_accent4",
                         {.window_exe = "nothere.exe", .theme = 3, .accent = 4});
    register_frame_scene("frame_settings_overlay", {.window_exe = "", .settings_page = 1});
    return true;
}();

}  // namespace
}  // namespace kestrava::test
