// A window's picture and its program icon, read from the X server on a connection
// of the reader's own with a deadline on every reply: the picture in horizontal
// bands of at most 4 MiB (only its part on the screen), the icon as the words of
// its _NET_WM_ICON property.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kestrava {

inline constexpr std::size_t kImageBandBytes = std::size_t{4} << 20;
inline constexpr std::chrono::milliseconds kWindowReplyLimit{2000};

// What a reader hands over of a window's picture: first the window's whole size,
// then its visible part band by band as 32-bit pixels (B, G, R, X bytes).
struct WindowImageSink {
    std::function<void(std::uint32_t width, std::uint32_t height)> begin;
    std::function<void(std::uint32_t left, std::uint32_t top, std::uint32_t columns,
                       std::uint32_t rows, std::span<const std::uint8_t> pixels,
                       std::size_t stride)>
        band;
};

class WindowImageReader {
   public:
    explicit WindowImageReader(std::chrono::milliseconds reply_limit = kWindowReplyLimit);
    ~WindowImageReader();
    WindowImageReader(const WindowImageReader&) = delete;
    WindowImageReader& operator=(const WindowImageReader&) = delete;

    // Reads the picture of a viewable window with 24- or 32-bit TrueColor pixels
    // (masks 0xFF0000, 0xFF00, 0xFF). False, perhaps after some bands, when the window
    // is gone, not viewable, wholly off the screen, of another pixel format, when a
    // request fails or a reply does not come in time.
    bool read_image(std::uint32_t window, const WindowImageSink& sink);

    // The words of the window's _NET_WM_ICON (CARDINAL, at most 1 Mi words); none
    // when it has none or the read fails.
    std::optional<std::vector<std::uint32_t>> read_icon_words(std::uint32_t window);

   private:
    bool connect();
    void drop_connection();
    // The reply of the request `sequence` within the limit, or none. A missing reply
    // drops the connection; an X error leaves it.
    void* await_reply(unsigned int sequence);

    std::chrono::milliseconds limit_;
    xcb_connection_t* connection_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
    xcb_atom_t icon_atom_ = XCB_ATOM_NONE;
    // The window whose reply last timed out: nothing more is asked about it.
    std::optional<std::uint32_t> timed_out_;
};

}  // namespace kestrava
