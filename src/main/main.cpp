// Kestrava's entry point: one instance per user, then the main window and its loop.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/data_dir.h"
#include "main/quit.h"
#include "main/session_end.h"
#include "main/window_runner.h"
#include "platform/autostart.h"
#include "platform/instance.h"
#include "platform/process.h"

// Last: Xlib defines macros (Always, None, ...) that clash with our names.
#include <X11/Xlib.h>

namespace {

// A program started with a closed stdin, stdout or stderr would hand that number
// to the first file it opens; keep 0-2 taken.
void occupy_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) {
            const int null_fd = open("/dev/null", O_RDWR);
            if (null_fd > 2) close(null_fd);
        }
    }
}

std::optional<std::string_view> runtime_dir_env() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

}  // namespace

int main(int argc, char** argv) {
    occupy_standard_descriptors();
    // Every later thread inherits the blocked session signals; one thread waits for them.
    kestrava::block_session_signals();
    std::signal(SIGPIPE, SIG_IGN);
    XInitThreads();
    try {
        // Child processes come from one long-lived thread, started before any other.
        kestrava::start_process_layer();
        kestrava::start_session_signal_thread();

        const auto folder =
            kestrava::instance_folder(runtime_dir_env(), [] { return kestrava::data_dir(); });
        kestrava::InstanceClaim claim = kestrava::claim_instance(folder);
        if (claim.role == kestrava::InstanceRole::Second) {
            kestrava::send_show(claim.folder);
            kestrava::end_process(0);
        }
        if (claim.role == kestrava::InstanceRole::Unguarded) {
            std::fprintf(stderr, "running without the single-instance guard: %s\n",
                         claim.problem.c_str());
        }
        // The lock stays held until the process ends.
        [[maybe_unused]] const int lock = claim.lock.release();

        const std::filesystem::path data = kestrava::data_dir();
        kestrava::migrate_earlier_autostart(kestrava::autostart_place_from_process());

        kestrava::WindowRunnerOptions options;
        options.args.assign(argv, argv + argc);
        options.data_folder = data;
        options.tray_icon_folder = (claim.folder.empty() ? data : claim.folder) / "tray";
        options.after_app = [claim_folder = claim.folder](kestrava::UiQueue& queue,
                                                          kestrava::RepaintSchedule&) {
            if (claim_folder.empty()) return;
            auto listener = kestrava::InstanceListener::start(
                claim_folder, [&queue] { queue.post(kestrava::UiCommand::Show); });
            if (!listener) {
                std::fprintf(stderr, "second starts cannot reach this one: %s\n",
                             listener.error().c_str());
                return;
            }
            // Serves for the life of the process.
            static std::unique_ptr<kestrava::InstanceListener> kept = std::move(*listener);
        };
        const std::string failure = kestrava::run_main_window(options);
        std::fprintf(stderr, "Error: %s\n", failure.c_str());
        kestrava::end_process(1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        kestrava::end_process(1);
    }
}
