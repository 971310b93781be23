/*
 * Owns the GLFW window and remembers where it should come back. create() makes it hidden, and
 * show() or show_iconic() maps it later. GLFW's callbacks find the object through the window's
 * user pointer and keep the shown, iconified and focused flags and the geometry up to date. The
 * geometry holds the last normal position and size next to a separate maximized flag, so a
 * maximized or iconified window does not overwrite them. Closing is only noted as a request, and
 * the window stays until the object is destroyed.
 */
#include "main/main_window.h"

#include <X11/Xlib.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "main/x_errors.h"
#include "theme/app_icon.h"

namespace kestrava {

namespace {

// Sizes at a content scale of 1; create() multiplies them by the monitor's scale.
constexpr int kWidth = 1000;
constexpr int kHeight = 680;
constexpr int kMinWidth = 800;
constexpr int kMinHeight = 560;

std::vector<ScreenRect> monitor_rects() {
    std::vector<ScreenRect> rects;
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i) {
        const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
        if (mode == nullptr) continue;
        ScreenRect rect;
        glfwGetMonitorPos(monitors[i], &rect.x, &rect.y);
        rect.width = mode->width;
        rect.height = mode->height;
        rects.push_back(rect);
    }
    return rects;
}

std::string glfw_error_text() {
    // The text belongs to GLFW and lasts only until the next error, so it is returned as a copied
    // string.
    const char* description = nullptr;
    glfwGetError(&description);
    return description != nullptr ? description : "the window could not be created";
}

}  // namespace

float primary_content_scale() {
    // These values stand when there is no primary monitor.
    float sx = 1.0f;
    float sy = 1.0f;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor())
        glfwGetMonitorContentScale(monitor, &sx, &sy);
    // Clamping would let a NaN through, since its comparisons are all false, and would turn
    // infinity into 4; both become 1 here.
    if (!std::isfinite(sx)) sx = 1.0f;
    return std::clamp(sx, 1.0f, 4.0f);
}

std::expected<std::unique_ptr<MainWindow>, std::string> MainWindow::create(
    const WindowGeometry& restored) {
    const float scale = primary_content_scale();
    // Hints stay set between windows, so they are reset before the ones below are given.
    glfwDefaultWindowHints();
    // Hidden at first, so that the limits, the icon and the position are in place before the user
    // sees the window.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_MAXIMIZED, restored.maximized ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "kestrava");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "kestrava");
    // At a scale of 1.5 the minimum is 1200 by 840 and the default size 1500 by 1020.
    const int min_w = static_cast<int>(std::lround(kMinWidth * scale));
    const int min_h = static_cast<int>(std::lround(kMinHeight * scale));
    int width = static_cast<int>(std::lround(kWidth * scale));
    int height = static_cast<int>(std::lround(kHeight * scale));
    // A remembered size is already in window units and is not scaled again, only raised to the
    // minimum: 900 by 900 at a scale of 1.5 becomes 1200 by 900.
    if (restored.size) {
        width = std::max(restored.size->first, min_w);
        height = std::max(restored.size->second, min_h);
    }
    GLFWwindow* window = glfwCreateWindow(width, height, "Kestrava", nullptr, nullptr);
    // GLFW takes the error handler around the window's and context's creation and
    // puts back what it found then, which need not be ours.
    keep_x_error_handler();
    if (window == nullptr) return std::unexpected(glfw_error_text());
    glfwSetWindowSizeLimits(window, min_w, min_h, GLFW_DONT_CARE, GLFW_DONT_CARE);
    auto icon_pixels = render_app_icon(256);
    GLFWimage icon{256, 256, icon_pixels.data()};
    glfwSetWindowIcon(window, 1, &icon);

    WindowGeometry geometry = restored;
    geometry.size = std::pair{width, height};
    // A position saved for a monitor that is now gone could put the window out of reach, so it is
    // forgotten and the window manager chooses.
    if (geometry.pos && !on_a_monitor(*geometry.pos, monitor_rects())) geometry.pos.reset();
    if (geometry.pos) glfwSetWindowPos(window, geometry.pos->first, geometry.pos->second);

    std::unique_ptr<MainWindow> main(new MainWindow(window, geometry));
    // This has to come before the callbacks, which use the pointer without checking it. The object
    // lives on the heap, so its address stays valid when the unique_ptr is moved.
    glfwSetWindowUserPointer(window, main.get());
    glfwSetWindowCloseCallback(window, [](GLFWwindow* w) {
        // GLFW has already set its close flag; clearing it leaves the decision to whoever reads
        // close_requested_.
        glfwSetWindowShouldClose(w, GLFW_FALSE);
        of(w)->close_requested_ = true;
    });
    glfwSetWindowIconifyCallback(
        window, [](GLFWwindow* w, int iconified) { of(w)->iconified_ = iconified == GLFW_TRUE; });
    glfwSetWindowMaximizeCallback(window, [](GLFWwindow* w, int maximized) {
        MainWindow* self = of(w);
        // Changes of state while hidden or iconified are not the user's choice of a maximized
        // window and must not replace the remembered one.
        if (self->iconified_ || !self->shown_) return;
        self->geometry_.maximized = maximized == GLFW_TRUE;
        if (self->on_geometry_change) self->on_geometry_change();
    });
    // Kept from the focus events rather than asked for, which costs a round trip to
    // the X server. Installed before the ImGui backend, which chains to it.
    glfwSetWindowFocusCallback(
        window, [](GLFWwindow* w, int focused) { of(w)->focused_ = focused == GLFW_TRUE; });
    glfwSetWindowPosCallback(window, [](GLFWwindow* w, int, int) { of(w)->note_geometry(); });
    glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { of(w)->note_geometry(); });
    return main;
}

MainWindow::MainWindow(GLFWwindow* window, const WindowGeometry& restored)
    : window_(window), geometry_(restored) {}

MainWindow::~MainWindow() { glfwDestroyWindow(window_); }

MainWindow* MainWindow::of(GLFWwindow* window) {
    return static_cast<MainWindow*>(glfwGetWindowUserPointer(window));
}

WindowGeometry MainWindow::geometry() const { return geometry_; }

// The restored geometry follows the window only while it is shown normally.
void MainWindow::note_geometry() {
    // The own flag is checked beside GLFW's attribute because iconify() sets it at once, while the
    // attribute follows when the window manager has acted.
    if (!shown_ || iconified_ || glfwGetWindowAttrib(window_, GLFW_ICONIFIED) ||
        glfwGetWindowAttrib(window_, GLFW_MAXIMIZED)) {
        return;
    }
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    glfwGetWindowPos(window_, &x, &y);
    glfwGetWindowSize(window_, &w, &h);
    const WindowGeometry before = geometry_;
    geometry_.pos = std::pair{x, y};
    geometry_.size = std::pair{w, h};
    geometry_.maximized = false;
    // The callback runs only for a real change. A window that was maximized counts as changed even
    // at the same place and size, since the flag has just been cleared.
    if ((before.pos != geometry_.pos || before.size != geometry_.size || before.maximized) &&
        on_geometry_change) {
        on_geometry_change();
    }
}

void MainWindow::hide() {
    if (!shown_) return;
    // This must happen before shown_ is cleared, because note_geometry ignores a window that is
    // not shown. An iconified window keeps what was noted before.
    if (!iconified_) {
        geometry_.maximized = glfwGetWindowAttrib(window_, GLFW_MAXIMIZED) == GLFW_TRUE;
        note_geometry();
    }
    shown_ = false;
    iconified_ = false;
    glfwHideWindow(window_);
}

void MainWindow::apply_remembered() {
    // The normal size and position stay in the geometry but are not applied, so they are not lost
    // while the window is maximized.
    if (geometry_.maximized) {
        glfwMaximizeWindow(window_);
        return;
    }
    if (geometry_.size) glfwSetWindowSize(window_, geometry_.size->first, geometry_.size->second);
    if (geometry_.pos) glfwSetWindowPos(window_, geometry_.pos->first, geometry_.pos->second);
}

void MainWindow::show() {
    if (shown_) return;
    glfwShowWindow(window_);
    shown_ = true;
    // Applied after mapping, because a window manager may place a newly mapped window by its own
    // rules.
    apply_remembered();
}

void MainWindow::show_iconic() {
    if (shown_) return;
    // Mapped and iconified at once: a window first mapped in the iconic state is
    // not brought back reliably by every manager when it is mapped again.
    glfwSetWindowAttrib(window_, GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    glfwShowWindow(window_);
    glfwSetWindowAttrib(window_, GLFW_FOCUS_ON_SHOW, GLFW_TRUE);
    // From here show() returns at once, so the window is brought back by restore().
    shown_ = true;
    iconify();
}

void MainWindow::iconify() {
    // Set before the request, so that geometry events arriving on the way are already ignored.
    iconified_ = true;
    glfwIconifyWindow(window_);
}

void MainWindow::restore() {
    if (!iconified_ && !glfwGetWindowAttrib(window_, GLFW_ICONIFIED)) return;
    // Mapping an iconic window asks the manager to bring it back (ICCCM).
    Display* display = glfwGetX11Display();
    XMapWindow(display, glfwGetX11Window(window_));
    // Xlib buffers requests; the flush sends this one now instead of with some later call.
    XFlush(display);
    iconified_ = false;
    shown_ = true;
}

void MainWindow::focus() { glfwFocusWindow(window_); }

// Sets the colour with which the X server fills newly exposed parts before the next frame is
// drawn; what is already on screen does not change. The mask drops the top byte, so 0xff102030
// becomes 0x102030.
void MainWindow::set_background(std::uint32_t rgb) {
    Display* display = glfwGetX11Display();
    const Window x_window = glfwGetX11Window(window_);
    if (display == nullptr || x_window == 0) return;
    XSetWindowBackground(display, x_window, rgb & 0xffffff);
    XFlush(display);
}

}  // namespace kestrava
