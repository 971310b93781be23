// What the application object does with its own main window. The GLFW window
// implements it; tests drive the application object through a recording fake.
#pragma once

#include <cstdint>

namespace kestrava {

class WindowPort {
   public:
    virtual ~WindowPort() = default;

    // Our own shown flag: the window was shown and not hidden since. Never the map
    // state, which window managers change for windows on other workspaces.
    virtual bool shown() const = 0;
    virtual bool iconified() const = 0;
    // The window has the input focus.
    virtual bool focused() const = 0;

    // Hides (withdraws) the window, remembering maximised state, position and size.
    virtual void hide() = 0;
    // Shows the window and applies the remembered state again.
    virtual void show() = 0;
    // The first map as an icon (no tray to return to).
    virtual void show_iconic() = 0;
    virtual void iconify() = 0;
    // Brings an iconified window back; nothing otherwise.
    virtual void restore() = 0;
    // Asks for the input focus; the window manager may only mark the window urgent.
    virtual void focus() = 0;
    // True once per close request (close button, Alt+F4, the window menu); the
    // window itself stays.
    virtual bool take_close_request() = 0;
    // The colour the system paints before our first frame (0x00RRGGBB).
    virtual void set_background(std::uint32_t rgb) = 0;
};

}  // namespace kestrava
