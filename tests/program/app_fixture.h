// The application object in tests: a fake window that records what the object does with
// it, and a fixture with a fresh engine, a clock the test moves and quit steps that count.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "main/app.h"
#include "player/export_state.h"
#include "support/scratch.h"

namespace kestrava::test {

namespace fs = std::filesystem;
using Clock = RepaintSchedule::Clock;

// A window that records what the application does with it and behaves like one.
struct FakeWindow final : WindowPort {
    bool is_shown = false;
    bool is_iconified = false;
    bool is_focused = true;
    bool close = false;
    std::vector<std::string> actions;
    std::vector<std::uint32_t> backgrounds;

    bool shown() const override { return is_shown; }
    bool iconified() const override { return is_iconified; }
    bool focused() const override { return is_focused; }
    // Clears both flags, so a window hidden while minimised is not minimised when show() brings it
    // back.
    void hide() override {
        actions.push_back("hide");
        is_shown = false;
        is_iconified = false;
    }
    // Leaves is_iconified alone: show() on a minimised window keeps it minimised, and restore() is
    // the call that clears the flag.
    void show() override {
        actions.push_back("show");
        is_shown = true;
    }
    void show_iconic() override {
        actions.push_back("show_iconic");
        is_shown = true;
        is_iconified = true;
    }
    void iconify() override {
        actions.push_back("iconify");
        is_iconified = true;
    }
    void restore() override {
        actions.push_back("restore");
        is_iconified = false;
        is_shown = true;
    }
    void focus() override { actions.push_back("focus"); }
    // Hands a request over once: the exchange resets close, so the next pass sees none until a
    // test sets it again.
    bool take_close_request() override { return std::exchange(close, false); }
    void set_background(std::uint32_t rgb) override { backgrounds.push_back(rgb); }
};

// app keeps raw pointers to window and schedule. They are declared before it, so they are
// destroyed after it; keep that order.
struct AppFixture : ::testing::Test {
    ScratchDir scratch;
    Clock::time_point now = Clock::time_point{} + std::chrono::seconds(100);
    // Reads now at each call, so time stands still until a test moves it.
    RepaintSchedule schedule{[this] { return now; }};
    FakeWindow window;
    App app;
    int exit_waits = 0;
    int capture_stops = 0;
    int replay_saves = 0;

    void SetUp() override {
        // Both flags are process-wide and would otherwise carry a value over from an earlier test.
        quitting = false;
        library_changed = false;
        EngineOptions options;
        options.config_path = scratch / "config.json";
        options.exe_dir = scratch / "none";
        app.engine = new_engine(std::move(options));
        app.window = &window;
        app.schedule = &schedule;
        app.tray.built = true;
        // The real steps come first, with hiding sent to the fake window; the two replaced below
        // only count, so a quit here stops no capture and starts no exit wait.
        app.quit_steps = real_quit_steps([this] { window.hide(); });
        app.quit_steps.stop_capture = [this](Engine&) { ++capture_stops; };
        app.quit_steps.start_exit_wait = [this](std::shared_ptr<Engine>, InstallerPath) {
            ++exit_waits;
        };
        app.save_replay = [this](const std::shared_ptr<Engine>&) { ++replay_saves; };
    }
    void TearDown() override { quitting = false; }

    // A fresh engine that finds FFmpeg in /usr/bin.
    void use_engine_with_ffmpeg() {
        EngineOptions options;
        options.config_path = scratch / "config.json";
        options.exe_dir = scratch / "none";
        options.path_env = "/usr/bin";
        app.engine = new_engine(std::move(options));
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(app.engine->ffmpeg);
    }

    bool config_written() const { return fs::exists(scratch / "config.json"); }
    // nullopt means that no pass was asked for, while zero means one is due at once. A deadline at
    // 101 s with now at 100 s gives 1 s.
    std::optional<Clock::duration> requested_delay() const {
        const auto due = schedule.deadline();
        if (!due) return std::nullopt;
        return *due - now;
    }
};

}  // namespace kestrava::test
