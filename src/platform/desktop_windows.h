// The top-level windows of the X desktop with the facts the window lists filter on,
// read through the shared X connection with all requests sent before any reply is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrava {

struct DesktopWindow {
    std::uint32_t id = 0;     // the client window (not the window manager's frame)
    bool viewable = false;    // mapped, and all its ancestors too
    bool cloaked = false;     // on a desktop other than the current one
    bool owned = false;       // WM_TRANSIENT_FOR names a window
    bool tool = false;        // utility, toolbar, menu, splash or notification; or skip-taskbar
    bool minimised = false;   // _NET_WM_STATE_HIDDEN or WM_STATE Iconic
    bool shell = false;       // desktop or dock type: never listed
    std::uint32_t width = 0;  // the client window's size
    std::uint32_t height = 0;
    std::string title;                 // _NET_WM_NAME, else WM_NAME; normalised
    std::optional<std::uint32_t> pid;  // host pid; nothing when it cannot be known
    std::string wm_instance;           // WM_CLASS
    std::string wm_class;
};

// Every top-level window, top first: _NET_CLIENT_LIST_STACKING reversed, or without a
// window manager the root's children reversed (override-redirect ones left out).
// Windows that vanish while being read are left out. No X connection: empty.
std::vector<DesktopWindow> list_desktop_windows();

// The facts of one window; nothing when it does not exist.
std::optional<DesktopWindow> read_desktop_window(std::uint32_t id);

// _NET_ACTIVE_WINDOW of the root; nothing when unset, None, or without X.
std::optional<std::uint32_t> active_window_id();

// list_desktop_windows that tells a failed listing from an empty desktop: nothing
// without an X connection, when the connection broke, or when the root's window list
// could not be read (an error, not an unset property).
std::optional<std::vector<DesktopWindow>> try_list_desktop_windows();

// The active window with its process (the same rule as the window lists) and whether
// its _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN; nothing without an active window,
// when it vanished or without X.
struct ActiveWindow {
    std::uint32_t id = 0;
    std::optional<std::uint32_t> pid;
    bool full_screen = false;
};
std::optional<ActiveWindow> read_active_window();

}  // namespace kestrava
