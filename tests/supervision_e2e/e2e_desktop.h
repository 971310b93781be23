// Helpers of the supervision scenarios: a whole private desktop per test (Xvfb,
// openbox, PulseAudio, a message bus standing in for the system bus with the fake
// logind), a live engine on it, a test window that closes and comes back on a
// signal, and the checks on the capture's FFmpeg processes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/x_test_support.h"
#include "engine/engine.h"
#include "engine/settings.h"
#include "notify_pulse/pulse_server.h"
#include "platform/process.h"
#include "supervision/bus_support.h"
#include "support/scratch.h"

namespace kestrava::test {

enum class SystemBus {
    FakeLogind,  // a private bus with the fake logind on it
    Missing,     // the bus address names a regular file
};

struct DesktopLayout {
    std::string screen = "1280x720x24";
    bool sound = true;
    SystemBus bus = SystemBus::FakeLogind;
};

// Everything a scenario's engine talks to; the environment variables point at them
// while it lives, and each process it started is killed and reaped when it goes.
class E2eDesktop {
   public:
    E2eDesktop(const std::filesystem::path& folder, const DesktopLayout& layout);
    ~E2eDesktop();
    E2eDesktop(const E2eDesktop&) = delete;
    E2eDesktop& operator=(const E2eDesktop&) = delete;

    bool ready() const { return ready_; }
    const std::string& display() const { return display_.name(); }
    PulseServer* pulse() const { return pulse_.get(); }
    FakeLogind* logind() const { return logind_.get(); }
    const std::string& bus_address() const { return bus_address_; }

   private:
    SocketDir sockets_;
    PrivateDisplay display_;
    std::optional<DisplayOverride> display_env_;
    Child openbox_;
    std::unique_ptr<PulseServer> pulse_;
    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<FakeLogind> logind_;
    std::string bus_address_;
    std::optional<SystemBusOverride> bus_env_;
    bool ready_ = false;
};

// The scenarios' capture: libx264 at 10 fps, quality 35, a 30 s ring, no tones or
// toasts, into `out_dir`.
Settings scenario_settings(const std::filesystem::path& out_dir);

// Offsets the test adds to the real monotonic and boot clocks.
struct ClockOffsets {
    std::shared_ptr<std::atomic<std::int64_t>> mono_ns =
        std::make_shared<std::atomic<std::int64_t>>(0);
    std::shared_ptr<std::atomic<std::int64_t>> boot_ns =
        std::make_shared<std::atomic<std::int64_t>>(0);

    EngineClocks clocks() const;
};

// A live engine as the program builds it (watchdog and sleep listener running), its
// settings written to <folder>/config.json and FFmpeg found on /usr/bin.
std::shared_ptr<Engine> start_live_engine(const std::filesystem::path& folder,
                                          const Settings& settings, EngineClocks clocks = {});

// The live capture's FFmpeg pid and ring; none without a capture.
struct LiveCapture {
    pid_t pid = -1;
    std::filesystem::path ring;
};
std::optional<LiveCapture> live_capture(Engine& engine);

// The ring folder's stamp (Unix milliseconds, its name); 0 when it is not a number.
std::uint64_t ring_stamp(const std::filesystem::path& ring);
std::uint64_t unix_millis_now();

// The value after `flag` in a process's arguments; none when absent.
std::optional<std::string> arg_after(pid_t pid, const std::string& flag);

// What is wrong with the FFmpeg processes of `out_dir`: a zombie child of this
// process, or more than one capture running; empty when nothing is.
std::string ffmpeg_problems(const std::filesystem::path& out_dir);

// The test-window fixture run under another file name (so the target's name differs
// from it in case), closing its window on close() and showing a new one on show().
class SignalWindow {
   public:
    SignalWindow(const std::filesystem::path& program, const std::vector<std::string>& args);
    ~SignalWindow();
    SignalWindow(const SignalWindow&) = delete;
    SignalWindow& operator=(const SignalWindow&) = delete;

    std::uint32_t id() const { return id_; }
    bool close();  // true once the window is gone
    bool show();   // true once a new window is up; id() is its id

   private:
    std::optional<std::string> line();
    Child child_;
    std::uint32_t id_ = 0;
};

// A copy of the test-window fixture at `folder`/`name`.
std::filesystem::path copy_test_window(const std::filesystem::path& folder,
                                       const std::string& name);

}  // namespace kestrava::test
