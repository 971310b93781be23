#include "main/program.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/data_dir.h"
#include "main/quit.h"
#include "main/session_end.h"
#include "main/window_runner.h"
#include "notify/default_delivery.h"
#include "platform/autostart.h"
#include "platform/https_client.h"
#include "platform/instance.h"
#include "platform/process.h"

// Last: Xlib defines macros (Always, None, ...) that clash with our names.
#include <X11/Xlib.h>

namespace kestrava {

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

void run_program(const std::vector<std::string>& args, ProgramOptions options) {
    occupy_standard_descriptors();
    // Every later thread inherits the blocked session signals; one thread waits for them.
    block_session_signals();
    std::signal(SIGPIPE, SIG_IGN);
    XInitThreads();
    try {
        // libcurl's set-up is not safe once other threads run.
        start_https_layer();
        // Child processes come from one long-lived thread, started before any other.
        start_process_layer();
        start_session_signal_thread();
        if (options.print_toast) {
            set_toast_delivery([print = options.print_toast](ToastRequest toast) {
                print(toast);
                deliver_toast_default(std::move(toast));
            });
        }

        if (options.print_items) {
            set_item_log(true);
            set_item_printer(std::move(options.print_items));
        }

        const auto folder = instance_folder(runtime_dir_env(), [] { return data_dir(); });
        InstanceClaim claim = claim_instance(folder);
        if (claim.role == InstanceRole::Second) {
            send_show(claim.folder);
            end_process(0);
        }
        if (claim.role == InstanceRole::Unguarded) {
            std::fprintf(stderr, "running without the single-instance guard: %s\n",
                         claim.problem.c_str());
        }
        // The lock stays held until the process ends.
        [[maybe_unused]] const int lock = claim.lock.release();

        const std::filesystem::path data = data_dir();
        migrate_earlier_autostart(autostart_place_from_process());

        WindowRunnerOptions runner;
        runner.args = args;
        runner.data_folder = data;
        runner.tray_icon_folder = (claim.folder.empty() ? data : claim.folder) / "tray";
        runner.update_endpoint = std::move(options.update_endpoint);
        runner.youtube_service = std::move(options.youtube_service);
        runner.after_app = [claim_folder = claim.folder](UiQueue& queue, RepaintSchedule&) {
            if (claim_folder.empty()) return;
            auto listener =
                InstanceListener::start(claim_folder, [&queue] { queue.post(UiCommand::Show); });
            if (!listener) {
                std::fprintf(stderr, "second starts cannot reach this one: %s\n",
                             listener.error().c_str());
                return;
            }
            // Serves for the life of the process.
            static std::unique_ptr<InstanceListener> kept = std::move(*listener);
        };
        const std::string failure = run_main_window(runner);
        std::fprintf(stderr, "Error: %s\n", failure.c_str());
        end_process(1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        end_process(1);
    }
}

}  // namespace kestrava
