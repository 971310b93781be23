// Helpers of the desktop tests: the test-window program as a child process, a private
// Xvfb for layouts the shared test display must not get, small X requests of the test
// itself, and waiting for a condition with a generous limit.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace kestrava::test {

// $KESTRAVA_TEST_BIN/fixtures/<name>.
std::filesystem::path fixture_program(const std::string& name);

// Runs `program` with `args` (and extra NAME=VALUE entries) to its end; its exit code,
// or -1 when it could not be started or did not exit.
int run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::vector<std::string>& env = {});

// Runs `program` to its end and gives what it wrote on stdout; empty when it failed.
std::string program_output(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           const std::vector<std::string>& env = {});

// Reads one line from `fd` within `limit`, without its line break; nothing on end of
// stream or time-out.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds limit);

// Polls `done` every 20 ms until it holds or `limit` passes; its last answer.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// One test-window process (tests/fixtures/test_window.cpp); killed when dropped.
class TestWindows {
   public:
    // Starts `program` (the fixture or a copy of it) with `args` and waits for its
    // "ready" line; a failed start fails the test and leaves ids() empty.
    explicit TestWindows(const std::vector<std::string>& args,
                         const std::filesystem::path& program = fixture_program("test_window"));
    ~TestWindows();
    TestWindows(const TestWindows&) = delete;
    TestWindows& operator=(const TestWindows&) = delete;

    const std::vector<std::uint32_t>& ids() const { return ids_; }
    std::uint32_t id() const { return ids_.empty() ? 0 : ids_.front(); }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(child_.pid()); }
    void close();  // kills the process, so its windows go away

   private:
    Child child_;
    std::vector<std::uint32_t> ids_;
};

// A private Xvfb with -noreset (its state survives clients) and any further arguments,
// killed when dropped.
class PrivateDisplay {
   public:
    explicit PrivateDisplay(const std::string& screen = "1280x720x24",
                            const std::vector<std::string>& more_args = {});
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    const std::string& name() const { return name_; }  // ":N"; empty when it did not start

   private:
    Child child_;
    std::string name_;
};

// Sets (or, given nothing, unsets) $DISPLAY for the life of the object and puts the
// earlier value back.
class DisplayOverride {
   public:
    explicit DisplayOverride(const std::optional<std::string>& display);
    ~DisplayOverride();
    DisplayOverride(const DisplayOverride&) = delete;
    DisplayOverride& operator=(const DisplayOverride&) = delete;

   private:
    std::optional<std::string> old_;
};

// A private Xvfb managed by its own openbox, with $DISPLAY pointing at it while the object
// lives: for tests that depend on which window is active, which a window that another
// test maps on the shared display at the same moment would take.
class PrivateDesktop {
   public:
    explicit PrivateDesktop(const std::string& screen = "1280x720x24");
    ~PrivateDesktop();
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    bool ready() const { return ready_; }

   private:
    PrivateDisplay display_;
    std::optional<DisplayOverride> use_;
    Child openbox_;
    bool ready_ = false;
};

// The test's own connection, for windows of its own and requests to the window manager.
class TestConnection {
   public:
    TestConnection();
    ~TestConnection();
    TestConnection(const TestConnection&) = delete;
    TestConnection& operator=(const TestConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }
    // A mapped 400x300 titled window of this process.
    xcb_window_t create_window(const std::string& title);
    // Asks the window manager to activate (and raise) the window.
    void activate(xcb_window_t window);
    xcb_atom_t atom(const std::string& name);

   private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_visualid_t visual_ = 0;
};

}  // namespace kestrava::test
