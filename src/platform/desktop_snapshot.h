// What the toast windows read from the desktop before placing a toast: the root,
// the monitors, the work area, the X resources (Xft.dpi), the compositing manager and
// the facts of the active window. Plain data; platform/toast_window reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrava {

struct ScreenRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct SnapshotMonitor {
    ScreenRect rect;
    bool primary = false;
};

// The active window; `readable` is false when its geometry could not be read
// (it vanished, or a reply failed).
struct ActiveWindowFacts {
    bool readable = false;
    bool desktop_type = false;    // _NET_WM_WINDOW_TYPE_DESKTOP
    bool maximized_vert = false;  // _NET_WM_STATE_MAXIMIZED_VERT
    bool maximized_horz = false;  // _NET_WM_STATE_MAXIMIZED_HORZ
    ScreenRect frame;             // client rectangle grown by _NET_FRAME_EXTENTS
};

struct DesktopSnapshot {
    ScreenRect root;
    std::vector<SnapshotMonitor> monitors;    // RandR monitors, in the server's order
    std::optional<ScreenRect> work_area;      // _NET_WORKAREA of the current desktop
    std::optional<std::string> resources;     // the root's RESOURCE_MANAGER text
    std::optional<ActiveWindowFacts> active;  // none without _NET_ACTIVE_WINDOW
    bool compositor = false;                  // the _NET_WM_CM_S<n> selection has an owner
};

}  // namespace kestrava
