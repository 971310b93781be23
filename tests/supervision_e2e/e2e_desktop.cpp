/*
 * Builds the surroundings a scenario needs and gives the tests ways to look at the engine running
 * in them. The desktop comes up in a fixed order (display, window manager, sound, bus), and the
 * first step that fails leaves the object not ready. The engine is then started from a settings
 * file, with clocks the test can shift while it runs. Captures are observed from two sides: the
 * engine's own locked state gives the pid and ring, and /proc shows which FFmpeg processes really
 * exist. The signal-driven window answers over its stdout pipe, one line for each request.
 */
#include "e2e_desktop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "capture/capture_engine_support.h"
#include "engine/settings_json.h"
#include "support/scratch.h"

namespace kestrava::test {

namespace fs = std::filesystem;

// Every early return leaves ready_ false, which is what callers must check before they use the
// desktop.
E2eDesktop::E2eDesktop(const fs::path& folder, const DesktopLayout& layout)
    : display_(layout.screen) {
    if (display_.name().empty()) return;
    display_env_.emplace(display_.name());

    Command openbox;
    openbox.program = "/usr/bin/openbox";
    openbox.args = {"--sm-disable"};
    openbox.env = {"DISPLAY=" + display_.name()};
    auto child = spawn(openbox);
    if (!child) {
        ADD_FAILURE() << "openbox: " << child.error();
        return;
    }
    openbox_ = std::move(*child);
    // A successful spawn only means that the process exists. The root window property shows that a
    // window manager is in charge, and the pipeline's exit code is grep's, so 0 means the property
    // holds a window id.
    if (!wait_until(
            [] {
                return run_program(
                           "/bin/sh",
                           {"-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"}) ==
                       0;
            },
            std::chrono::seconds(20))) {
        ADD_FAILURE() << "openbox did not start";
        return;
    }

    if (layout.sound) {
        pulse_ = std::make_unique<PulseServer>(folder / "pulse");
        if (!pulse_->ready() || !pulse_->add_default_sink("kestrava_null", {})) {
            ADD_FAILURE() << "PulseAudio did not start";
            return;
        }
    }

    switch (layout.bus) {
        case SystemBus::FakeLogind:
            bus_ = std::make_unique<PrivateBus>();
            if (!bus_->started()) return;
            bus_address_ = bus_->address();
            bus_env_.emplace(bus_address_);
            logind_ = std::make_unique<FakeLogind>(bus_address_);
            if (!logind_->started()) return;
            break;
        case SystemBus::Missing: {
            // The path exists but is no socket, so connecting to this address fails.
            const fs::path file = sockets_ / "no-bus";
            write_bytes(file, "not a socket");
            bus_address_ = "unix:path=" + file.string();
            bus_env_.emplace(bus_address_);
            break;
        }
    }
    ready_ = true;
}

// Teardown runs against the order of construction: the fake logind goes before the bus it talks
// over, and openbox before the display. display_ and sockets_ are destroyed after this body.
E2eDesktop::~E2eDesktop() {
    bus_env_.reset();
    logind_.reset();
    bus_.reset();
    pulse_.reset();
    end_child(openbox_);
    display_env_.reset();
}

Settings scenario_settings(const fs::path& out_dir) {
    Settings s = video_only_settings(out_dir);
    s.codec = "libx264";
    s.fps = 10;
    s.quality = 35;
    s.buffer_secs = 30;
    s.sounds = false;
    s.toasts = false;
    s.system_audio = false;
    return s;
}

EngineClocks ClockOffsets::clocks() const {
    EngineClocks c;
    // Each closure holds its own shared_ptr, so an engine thread may still read the clock after
    // the ClockOffsets is gone. A value stored later takes effect at the next reading.
    c.monotonic = [m = mono_ns] {
        return std::chrono::steady_clock::now() + std::chrono::nanoseconds(m->load());
    };
    c.boot = [b = boot_ns] { return boot_clock_now() + std::chrono::nanoseconds(b->load()); };
    return c;
}

std::shared_ptr<Engine> start_live_engine(const fs::path& folder, const Settings& settings,
                                          EngineClocks clocks) {
    write_bytes(folder / "config.json", serialize_settings(settings));
    fs::create_directories(folder / "bin");
    EngineOptions options;
    options.config_path = folder / "config.json";
    options.exe_dir = folder / "bin";
    options.path_env = "/usr/bin";
    options.clocks = std::move(clocks);
    options.live = true;
    return new_engine(std::move(options));
}

std::optional<LiveCapture> live_capture(Engine& engine) {
    auto capture = engine.capture.lock();
    // Pid and ring are copied under one lock, so they belong to the same capture. The result is a
    // snapshot: the engine may replace that capture as soon as the lock is released.
    if (!*capture || !(*capture)->child) return std::nullopt;
    return LiveCapture{(*capture)->child->pid(), (*capture)->ring};
}

std::uint64_t ring_stamp(const fs::path& ring) {
    const std::string name = ring.filename().string();
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
    // The whole name must be a number: "1700" gives 1700, while "1700a", an empty name or a value
    // beyond 64 bits gives 0.
    return ec == std::errc() && end == name.data() + name.size() ? value : 0;
}

std::uint64_t unix_millis_now() {
    // ClockOffsets does not shift this wall clock, so its values can be compared with ring stamps.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

std::optional<std::string> arg_after(pid_t pid, const std::string& flag) {
    const std::vector<std::string> args = process_args(pid);
    const auto at = std::find(args.begin(), args.end(), flag);
    // A flag that is the last argument has no value and counts as absent.
    if (at == args.end() || at + 1 == args.end()) return std::nullopt;
    return *(at + 1);
}

std::string ffmpeg_problems(const fs::path& out_dir) {
    std::string problems;
    int captures = 0;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        // A process can end between the listing and this read; it is then skipped.
        if (!std::getline(in, stat)) continue;
        // The name in parentheses may itself contain spaces or parentheses, hence the first '('
        // and the last ')'. In "42 (ffmpeg) S 7", ')' is at 10, the state at 12 and the parent pid
        // starts at 14.
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) {
            continue;
        }
        const std::string comm = stat.substr(open + 1, close - open - 1);
        const char state = stat[close + 2];
        std::istringstream rest(stat.substr(close + 4));
        long ppid = 0;
        rest >> ppid;
        if (comm != "ffmpeg") continue;
        // A zombie has no command line left to match against out_dir, so it is judged by its
        // parent alone.
        if (state == 'Z') {
            if (ppid == ::getpid()) problems += "zombie FFmpeg " + name + "; ";
            continue;
        }
        const std::vector<std::string> args = process_args(std::stoi(name));
        const bool ours = std::any_of(args.begin(), args.end(), [&](const std::string& a) {
            return a.find(out_dir.string()) != std::string::npos;
        });
        // Another FFmpeg may name the same folder, for instance to decode a segment; only one that
        // grabs the screen counts as a capture.
        const bool capture = std::find(args.begin(), args.end(), "x11grab") != args.end();
        if (ours && capture) ++captures;
    }
    if (captures > 1) problems += std::to_string(captures) + " captures running; ";
    return problems;
}

fs::path copy_test_window(const fs::path& folder, const std::string& name) {
    const fs::path copy = folder / name;
    fs::copy_file(fixture_program("test_window"), copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all);
    return copy;
}

SignalWindow::SignalWindow(const fs::path& program, const std::vector<std::string>& args) {
    Command command;
    command.program = program;
    command.args = args;
    command.out = Stdio::Pipe;
    auto child = spawn(command);
    if (!child) {
        ADD_FAILURE() << child.error();
        return;
    }
    child_ = std::move(*child);
    // Waits up to 20 s for the first line. On failure id_ stays 0.
    const std::optional<std::string> ready = line();
    if (!ready || !ready->starts_with("ready ")) {
        ADD_FAILURE() << "the test window did not get ready";
        return;
    }
    // "ready " is six characters long, so "ready 4194305" gives the id 4194305.
    id_ = static_cast<std::uint32_t>(std::stoul(ready->substr(6)));
}

SignalWindow::~SignalWindow() { end_child(child_); }

std::optional<std::string> SignalWindow::line() {
    return read_line(child_.stdout_fd(), std::chrono::seconds(20));
}

// close() and show() each read exactly one line for their signal, which keeps answers paired with
// requests. A timeout yields no line and so compares unequal to "closed".
bool SignalWindow::close() {
    if (::kill(child_.pid(), SIGUSR1) != 0) return false;
    return line() == "closed";
}

bool SignalWindow::show() {
    if (::kill(child_.pid(), SIGUSR2) != 0) return false;
    const std::optional<std::string> ready = line();
    if (!ready || !ready->starts_with("ready ")) return false;
    // The new window has another id, so an id read before show() must not be kept.
    id_ = static_cast<std::uint32_t>(std::stoul(ready->substr(6)));
    return true;
}

}  // namespace kestrava::test
