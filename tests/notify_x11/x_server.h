// Test support for the toast windows: a private Xvfb (started with -displayfd, so
// parallel runs never share a display), helper programs started with that DISPLAY,
// and a probe connection that arranges the desktop (work area, active window,
// Xft.dpi) and reads back the toast windows, shapes and screen pixels.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrava::test {

// A child process stopped by pid (SIGTERM, then SIGKILL) when dropped.
class Child {
   public:
    Child() = default;
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    Child& operator=(Child&& other) noexcept;
    ~Child() { stop(); }
    pid_t pid() const { return pid_; }
    void stop();
    // Waits for it to end by itself; its exit status, or -1.
    int wait();

   private:
    pid_t pid_ = -1;
};

// Starts argv[0] from PATH with the current environment; stdout/stderr to /dev/null.
Child spawn(const std::vector<std::string>& argv);
// Runs a program to its end; its exit status.
int run(const std::vector<std::string>& argv);

class XServer {
   public:
    // Starts Xvfb with one screen of the given size at depth 24 and sets DISPLAY.
    explicit XServer(const std::string& size = "1920x1080", bool set_display = true);
    ~XServer();
    const std::string& display() const { return display_; }
    void kill_now() { child_.stop(); }

   private:
    Child child_;
    std::string display_;
};

// A RandR monitor as the tests set and read it.
struct TestMonitor {
    int x = 0, y = 0, width = 0, height = 0;
    bool primary = false;
    bool on_output = false;  // bound to the screen's output
};

struct ToastInfo {
    xcb_window_t id = 0;
    int x = 0, y = 0, width = 0, height = 0, depth = 0;
    bool viewable = false;
    bool override_redirect = false;
    int input_rects = -1;
    std::string window_type;  // the atom name of _NET_WM_WINDOW_TYPE
};

// The probe's own connection to DISPLAY.
class Probe {
   public:
    Probe();
    ~Probe();
    xcb_connection_t* connection() const { return c_; }
    xcb_window_t root() const { return root_; }
    xcb_atom_t atom(const std::string& name);

    void set_cardinals(xcb_window_t window, const std::string& property,
                       const std::vector<std::uint32_t>& values);
    void set_atoms(xcb_window_t window, const std::string& property,
                   const std::vector<std::string>& values);
    void set_resources(const std::string& text);
    // The usual desktop of these tests: one desktop, the work area below a 32-px panel.
    void set_desktop(int dpi);
    // An opaque mapped window of an RGB colour; it records button presses. A managed
    // one is left to the window manager, asked to be full-screen.
    xcb_window_t make_window(int x, int y, int width, int height, std::uint32_t rgb,
                             bool managed_full_screen = false);
    std::optional<xcb_window_t> active_window();
    bool window_manager_running();
    void set_active(xcb_window_t window);
    void raise(xcb_window_t window);
    bool compositor_running();
    // Defines RandR monitors (SetMonitor); one bound to the screen's output takes
    // the place of the automatic monitor. False when the server refused one.
    bool set_monitors(const std::vector<TestMonitor>& monitors);
    // The active monitors (GetMonitors), in the server's order.
    std::vector<TestMonitor> monitors();

    // Root children with WM_CLASS "KestravaOverlay", bottom first.
    std::vector<ToastInfo> toasts();
    std::vector<xcb_window_t> root_children();
    // The screen's colour at (x, y), 0xRRGGBB, read from the root.
    std::uint32_t root_pixel(int x, int y);
    // Button presses delivered to windows this probe made, since the last call.
    std::vector<xcb_window_t> take_presses();

   private:
    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t root_ = 0;
};

// Polls `condition` every 5 ms until it holds or `limit` passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// Starts `xcompmgr -n` and waits until it owns the compositing selection.
Child start_compositor(Probe& probe);

}  // namespace kestrava::test
