// The toast thread's X side: its own xcb connection, the desktop snapshot read
// before each toast, and the toast windows themselves (override-redirect,
// "KestravaOverlay", never focused, click-through through an empty input shape).
// With a compositing manager a card fades through RENDER over an ARGB window;
// without one it is an opaque window shaped to the card. Every request that can
// fail is checked; failures come back as text and the caller drops the toast.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/desktop_snapshot.h"

struct xcb_connection_t;

namespace kestrava {

struct ToastWindowSpec {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // width × height pixels in the ARGB32 layout (premultiplied B, G, R, A).
    std::span<const std::uint8_t> pixels;
    // Fades through RENDER; otherwise the pixels are opaque and `outline` shapes it.
    bool composited = false;
    std::vector<ScreenRect> input;    // rectangles that take clicks; none: click-through
    std::vector<ScreenRect> outline;  // the visible part, when not composited
};

class ToastWindow {
   public:
    ~ToastWindow();
    ToastWindow(const ToastWindow&) = delete;
    ToastWindow& operator=(const ToastWindow&) = delete;

    std::uint32_t id() const { return window_; }
    bool composited() const { return composited_; }
    // Shows the card at alpha/255 (composited windows; opaque ones ignore it).
    void set_opacity(std::uint8_t alpha);
    // Draws the card again at the last opacity (after an Expose).
    void redraw();
    // Puts the window on top of its siblings.
    void raise();

   private:
    friend class ToastDisplay;
    ToastWindow() = default;

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t window_ = 0;
    std::uint32_t colormap_ = 0;
    std::uint32_t pixmap_ = 0;
    std::uint32_t gc_ = 0;
    std::uint32_t source_picture_ = 0;
    std::uint32_t window_picture_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    bool composited_ = false;
    std::uint8_t alpha_ = 0;
};

enum class ToastEventKind { Release, Expose };

struct ToastEvent {
    ToastEventKind kind = ToastEventKind::Expose;
    std::uint32_t window = 0;
};

class ToastDisplay {
   public:
    // Connects to $DISPLAY; a failed connection is freed before the error returns.
    static std::expected<std::unique_ptr<ToastDisplay>, std::string> connect();
    ~ToastDisplay();
    ToastDisplay(const ToastDisplay&) = delete;
    ToastDisplay& operator=(const ToastDisplay&) = delete;

    int fd() const;
    // True once the connection has failed; everything on it is then lost.
    bool broken() const;
    void flush();
    // Releases of button 1 and Exposes on toast windows, read without blocking.
    std::vector<ToastEvent> take_events();

    std::expected<DesktopSnapshot, std::string> snapshot();
    // A depth-32 TrueColor visual with an 8-bit alpha RENDER format exists.
    bool has_argb_visual() const;
    // Creates, shapes and maps the window (composited ones start transparent).
    std::expected<std::unique_ptr<ToastWindow>, std::string> create_window(
        const ToastWindowSpec& spec);

   private:
    struct Impl;
    explicit ToastDisplay(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrava
