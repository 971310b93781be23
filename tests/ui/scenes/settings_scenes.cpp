// The settings window over the stopped main window, its state set here rather than
// by clicks, toasts off: the General, Appearance and About pages (FFmpeg is a
// script answering "ffmpeg version 7.1") and the footer of a running capture whose
// frame rate differs from the settings; the Recording, Microphone (push-to-talk on a
// taken key), Hotkeys and Storage (cleanup on) pages, and the Cloud page of a linked
// channel. Their golden images are in tests/fixtures/settings_pages.
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/capture_lifecycle.h"
#include "engine/engine.h"
#include "main/app.h"
#include "main/central_area.h"
#include "main/dialog_step.h"
#include "main/frame_panels.h"
#include "main/frame_pass.h"
#include "main/settings_overlay.h"
#include "main/settings_rules.h"
#include "main/sidebar.h"
#include "notify/notify.h"
#include "program/app_fixture.h"
#include "support/scratch.h"
#include "ui/scene.h"
#include "youtube/account.h"
#include "youtube/youtube_state.h"

namespace kestrava::test {
namespace {

namespace fs = std::filesystem;

struct SettingsSceneSetup {
    std::uint8_t page = 1;
    std::uint64_t theme = 0;
    std::uint64_t accent = 0;
    // The frame rate the capture runs with, when it differs from the settings' 60.
    std::optional<std::uint32_t> running_fps{};
    // Further changes to the scene's settings.
    std::function<void(Settings&)> edit{};
    // The YouTube client's state, set by hand.
    std::function<void(YouTubeState&)> youtube{};
};

struct SettingsScene {
    ScratchDir scratch;
    FakeWindow window;
    RepaintSchedule::Clock::time_point now =
        RepaintSchedule::Clock::time_point{} + std::chrono::hours(1);
    RepaintSchedule schedule{[this] { return now; }};
    App app;
    SettingsSceneSetup setup;

    explicit SettingsScene(const SettingsSceneSetup& s) : setup(s) {
        window.is_shown = true;
        window.is_focused = true;
        toasts_enabled = false;
        sounds_enabled = false;
        // An FFmpeg that answers only its version: the capture's start fails.
        const fs::path bin = scratch / "bin";
        fs::create_directories(bin);
        {
            std::ofstream script(bin / "ffmpeg");
            script << "#!/bin/sh\n"
                      "[ \"$1\" = -version ] && echo 'ffmpeg version 7.1 Copyright (c) the FFmpeg "
                      "developers'\nexit 1\n";
        }
        fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
        EngineOptions options;
        options.config_path = scratch / "config.json";
        options.exe_dir = scratch / "none";
        options.path_env = bin.string();
        app.engine = new_engine(std::move(options));
        Settings settings = app.engine->settings.get();
        settings.codec = "libx264";
        settings.out_dir = "/nonexistent/Kestrava";
        settings.theme = setup.theme;
        settings.accent = setup.accent;
        settings.toasts = false;
        settings.sounds = false;
        if (setup.edit) setup.edit(settings);
        app.engine->settings.set(settings);
        restart_capture(*app.engine, false);
        app.window = &window;
        app.schedule = &schedule;
        app.focused = true;
        app.settings_page = setup.page;
        if (setup.youtube) setup.youtube(app.youtube);
    }

    // The window's pass, with the running capture's settings made up when the scene
    // asks for a differing frame rate.
    void pass() {
        FramePass locals;
        begin_frame_pass(app, locals);
        if (setup.running_fps) {
            Settings running = locals.working;
            running.fps = *setup.running_fps;
            locals.running = running;
            locals.params_differ = settings_footer_shown(locals.running, locals.working);
        }
        side_panel([&] { draw_sidebar(app, locals); });
        central_panel(false, [&] { central_area(app, locals); });
        settings_overlay(app, locals);
        dialog_step(app, locals);
        end_frame_pass(app, locals);
    }
};

void register_settings_scene(const char* name, const SettingsSceneSetup& setup) {
    SceneOptions options;
    options.theme = setup.theme;
    options.accent = setup.accent;
    options.frames = 6;
    options.goldens = "settings_pages";
    auto scene = std::make_shared<std::unique_ptr<SettingsScene>>();
    register_scene(name, options, [scene, setup] {
        if (!*scene) *scene = std::make_unique<SettingsScene>(setup);
        (*scene)->pass();
    });
}

const bool registered = [] {
    register_settings_scene("settings_general", {.page = 6});
    register_settings_scene("settings_appearance", {.page = 7, .theme = 1, .accent = 2});
    register_settings_scene("settings_about", {.page = 8});
    register_settings_scene("settings_footer", {.page = 6, .running_fps = 30});
    register_settings_scene("settings_recording", {.page = 1});
    // Push-to-talk on the save-replay key: the collision's red label.
    register_settings_scene("settings_microphone", {.page = 2, .edit = [](Settings& s) {
                                                        s.mic_mode = MicMode::PushToTalk;
                                                        s.ptt_key = s.hk_key;
                                                    }});
    register_settings_scene("settings_hotkeys", {.page = 3});
    // A folder nobody can create (it lies under a device file), so the usage line
    // has no free space that depends on the machine.
    register_settings_scene("settings_storage", {.page = 4, .edit = [](Settings& s) {
                                                     s.out_dir = "/dev/null/Kestrava";
                                                     s.cleanup_on = true;
                                                 }});
    // A linked channel without the management scope, uploads private.
    register_settings_scene("settings_cloud_connected",
                            {.page = 5, .youtube = [](YouTubeState& youtube) {
                                 Account linked;
                                 linked.refresh_token = "rt";
                                 linked.channel = "Мой канал";
                                 linked.privacy = "private";
                                 linked.scope = "openid";
                                 linked.channel_id = "UC1";
                                 youtube.account = linked;
                             }});
    return true;
}();

}  // namespace
}  // namespace kestrava::test
