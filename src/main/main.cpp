// Kestrava's entry point. For now the program settles its data folder, reads its
// settings, finds FFmpeg, reports what it found and ends.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "engine/engine.h"
#include "main/startup_report.h"
#include "platform/process.h"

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

[[noreturn]] void finish(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

}  // namespace

int main() {
    occupy_standard_descriptors();
    std::signal(SIGPIPE, SIG_IGN);
    try {
        // Child processes come from one long-lived thread, started before any other.
        kestrava::start_process_layer();

        auto engine = kestrava::new_engine();
        kestrava::StartupFacts facts;
        facts.data_dir = engine->config_path.parent_path();
        facts.config_path = engine->config_path;
        facts.ffmpeg = engine->ffmpeg;
        facts.media_dir = engine->settings.lock()->out_dir;
        const std::string report = kestrava::startup_report(facts);
        std::fputs(report.c_str(), stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        finish(1);
    }
    finish(0);
}
