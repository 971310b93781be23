// A test-only host of the live engine for the end-to-end save scenarios: it does the
// engine's share of the program's start (the coarse cutoff, the engine with its
// threads, the start-up thread, the first capture start) and prints what a user would
// see as lines on stderr:
//   host: capture <ring>         after each capture start
//   toast <Kind>: <text>         each toast, line breaks written as \n
//   tone: success|failure        each tone
//   status: <text>               each change of the status notice (polled every 20 ms)
// It reads "restart", "stop" and "quit" on stdin.
//
//   engine_host <config.json>
//   engine_host --xattr <file>   prints the file's stored game name value and exits
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "engine/capture_lifecycle.h"
#include "engine/engine.h"
#include "engine/engine_status.h"
#include "engine/recovery.h"
#include "notify/notify.h"
#include "platform/file_time.h"

namespace {

using namespace kestrava;

// One write per line, so that lines from several threads never mix.
void emit(std::string line) {
    line += '\n';
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string escape_breaks(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

int print_xattr(const char* path) {
    char value[4096];
    const ssize_t n = ::getxattr(path, "user.lanternal.meta", value, sizeof value);
    if (n < 0) {
        std::perror("getxattr");
        return 1;
    }
    std::cout << std::string_view(value, static_cast<std::size_t>(n)) << '\n';
    return 0;
}

const char* kind_name(ToastKind kind) {
    switch (kind) {
        case ToastKind::Success:
            return "Success";
        case ToastKind::Error:
            return "Error";
        case ToastKind::Info:
            return "Info";
        case ToastKind::Warning:
            return "Warning";
    }
    return "?";
}

// The live capture's ring; empty without one.
std::filesystem::path live_ring(const Engine& engine) {
    const auto held = engine.capture.lock();
    return held->has_value() ? (*held)->ring : std::filesystem::path();
}

// Every 20 ms: a new live ring is a capture start, a changed text a status change.
void poll_engine(std::shared_ptr<Engine> engine) {
    std::string last_status;
    std::filesystem::path last_ring;
    for (;;) {
        std::filesystem::path ring = live_ring(*engine);
        if (!ring.empty() && ring != last_ring) emit("host: capture " + ring.string());
        if (!ring.empty()) last_ring = std::move(ring);
        std::string now = status(*engine);
        if (now != last_status) {
            emit("status: " + escape_breaks(now));
            last_status = std::move(now);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int run(const std::filesystem::path& config) {
    const FileTime cutoff = file_time_now_coarse();
    set_toast_delivery([](ToastRequest request) {
        emit(std::string("toast ") + kind_name(request.kind) + ": " + escape_breaks(request.text));
    });
    set_tone_delivery(
        [](bool success) { emit(std::string("tone: ") + (success ? "success" : "failure")); });

    EngineOptions options = engine_options_from_process();
    options.config_path = config;
    const std::shared_ptr<Engine> engine = new_engine(std::move(options));

    const Settings settings = engine->settings.get();
    std::thread(startup_thread, StartupInputs{std::filesystem::path(settings.out_dir),
                                              engine->ffmpeg, cutoff, settings.fps})
        .detach();
    std::thread([engine] {
        try {
            poll_engine(engine);
        } catch (const std::exception& ex) {
            emit(std::string("host: status poll ended: ") + ex.what());
        }
    }).detach();
    restart_capture(*engine, false);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "restart") {
            restart_capture(*engine, false);
        } else if (line == "stop") {
            stop_capture(*engine);
        } else if (line == "quit") {
            break;
        } else {
            emit("host: unknown command " + line);
        }
    }
    close_capture(*engine);
    emit("host: quit");
    // The engine's threads never end; leave without running their destructors.
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--xattr") return print_xattr(argv[2]);
    if (argc != 2) {
        std::cerr << "usage: engine_host <config.json> | engine_host --xattr <file>\n";
        return 2;
    }
    try {
        return run(argv[1]);
    } catch (const std::exception& ex) {
        std::cerr << "host: " << ex.what() << '\n';
        return 1;
    }
}
