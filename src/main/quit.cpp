/*
 * Takes the program from a quit request to the end of the process. quit_app runs its replaceable
 * steps in order on the caller's thread, and the last one hands the engine and the installer path
 * to a detached thread. That thread waits, writes what is still owed, starts an installer if there
 * is one and ends the process.
 */
#include "main/quit.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <thread>

#include "engine/capture_lifecycle.h"
#include "engine/exit_wait.h"
#include "engine/settings_save.h"
#include "update/installer.h"
#include "youtube/process_wide.h"

namespace kestrava {

std::atomic<bool> quitting{false};

QuitSteps real_quit_steps(std::function<void()> hide_window) {
    return QuitSteps{
        .save_settings = [](Engine& engine) { save_settings(engine); },
        .stop_capture = [](Engine& engine) { stop_capture(engine); },
        .hide_window = std::move(hide_window),
        .start_exit_wait = start_exit_wait_thread,
    };
}

void quit_app(std::shared_ptr<Engine> engine, InstallerPath installer, const QuitSteps& steps) {
    // The exchange sets the flag and returns its old value in one step, so of two simultaneous
    // calls only one goes on.
    if (quitting.exchange(true)) return;
    if (steps.save_settings) steps.save_settings(*engine);
    if (steps.stop_capture) steps.stop_capture(*engine);
    if (steps.hide_window) steps.hide_window();
    // Both arguments are moved away here, so this step has to stay last.
    if (steps.start_exit_wait) steps.start_exit_wait(std::move(engine), std::move(installer));
}

void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit does not flush the stdio buffers, hence the two flushes before it.
    _exit(code);
}

void wait_then_exit(std::shared_ptr<Engine> engine, InstallerPath installer) {
    try {
        // A failed wait is only logged, so the flush, the installer and the exit below still
        // follow.
        run_exit_wait(exit_wait_inputs(*engine));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exit wait: %s\n", e.what());
    }
    // A save of the uploaded-files list still owed is the last write before leaving.
    flush_uploaded_videos_at_exit();
    if (installer) run_installer(*installer);
    end_process(0);
}

void start_exit_wait_thread(std::shared_ptr<Engine> engine, InstallerPath installer) {
    try {
        // The lambda owns its copies, which keeps the engine alive after the caller has returned;
        // mutable lets it move them on.
        std::thread([engine, installer]() mutable {
            wait_then_exit(std::move(engine), std::move(installer));
        }).detach();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exit wait thread: %s\n", e.what());
        end_process(0);
    }
}

}  // namespace kestrava
