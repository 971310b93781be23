// Quitting: the process-wide quitting flag, quit_app (save, stop the capture, hide,
// then the exit wait on a thread of its own) and the end of the process.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "engine/engine.h"

namespace kestrava {

// Set by the first quit_app; nothing clears it.
extern std::atomic<bool> quitting;

using InstallerPath = std::optional<std::filesystem::path>;

// The steps of quit_app after the flag; real by default, replaceable in tests.
struct QuitSteps {
    std::function<void(Engine&)> save_settings;
    std::function<void(Engine&)> stop_capture;
    std::function<void()> hide_window;
    std::function<void(std::shared_ptr<Engine>, InstallerPath)> start_exit_wait;
};

// The real steps, hiding through `hide_window`.
QuitSteps real_quit_steps(std::function<void()> hide_window);

// Sets `quitting`, saves the settings, stops the capture, hides the window and
// starts the exit wait. Only the first call does anything.
void quit_app(std::shared_ptr<Engine> engine, InstallerPath installer, const QuitSteps& steps);

// Runs the exit wait, then ends the process with exit code 0.
[[noreturn]] void wait_then_exit(std::shared_ptr<Engine> engine, InstallerPath installer);

// wait_then_exit on a detached thread; when no thread can be started, the process
// ends at once.
void start_exit_wait_thread(std::shared_ptr<Engine> engine, InstallerPath installer);

// Flushes stdout and stderr and ends the process without running destructors,
// which other threads may still be using.
[[noreturn]] void end_process(int code);

}  // namespace kestrava
