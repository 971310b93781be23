/*
 * Fetches window pixels and icon words with xcb requests whose replies are awaited by poll against
 * a deadline instead of by blocking calls. Both read methods begin with connect(), which reuses or
 * opens the connection, then send requests and claim each reply through await_reply(). A wait that
 * runs out closes the connection, and the read method then notes the window in timed_out_ and
 * refuses it from then on. A call for a different window connects afresh. The members are used
 * without a lock, so one reader must not be used by two threads at once.
 */
#include "platform/window_image.h"

#include <poll.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kestrava {

namespace {

using Clock = std::chrono::steady_clock;

// GetProperty counts its length in 32-bit units, so this lets one reply carry at most 4 MiB of
// icon data.
constexpr std::uint32_t kIconWordsLimit = std::uint32_t{1} << 20;

// Frees a malloc'ed xcb reply at the end of the scope. It takes void* so that the untyped result
// of await_reply() can be passed in directly, and it cannot be copied because two copies would
// free the same block.
template <typename T>
struct Owned {
    T* p = nullptr;
    explicit Owned(void* reply) : p(static_cast<T*>(reply)) {}
    ~Owned() { std::free(p); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// The visual's entry in the setup, when it is one of the screen's.
const xcb_visualtype_t* find_visual(const xcb_screen_t* screen, xcb_visualid_t id,
                                    std::uint8_t* depth_out) {
    // A visual does not carry its own depth; that comes from the depth entry listing it, hence the
    // two nested loops. On a miss `depth_out` is left untouched.
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == id) {
                *depth_out = d.data->depth;
                return v.data;
            }
        }
    }
    return nullptr;
}

// Bits per pixel of ZPixmap images of the depth.
std::uint8_t bits_per_pixel(const xcb_setup_t* setup, std::uint8_t depth) {
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == depth) return f.data->bits_per_pixel;
    }
    // No format for this depth: 0 fails the caller's comparison with 32.
    return 0;
}

}  // namespace

WindowImageReader::WindowImageReader(std::chrono::milliseconds reply_limit) : limit_(reply_limit) {}

WindowImageReader::~WindowImageReader() { drop_connection(); }

bool WindowImageReader::connect() {
    // A healthy connection is reused along with its screen and atom; one that broke since the last
    // call is closed first and replaced below.
    if (connection_ != nullptr) {
        if (!xcb_connection_has_error(connection_)) return true;
        drop_connection();
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    int screen_number = 0;
    connection_ = xcb_connect(display, &screen_number);
    // xcb_connect reports failure through the connection's error state, not by a null pointer, and
    // even a failed connection has to be disconnected.
    if (xcb_connection_has_error(connection_)) {
        drop_connection();
        return false;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    screen_ = screens.rem ? screens.data : nullptr;
    constexpr std::string_view name = "_NET_WM_ICON";
    // The 0 is only_if_exists: the server creates the atom when it is new, so a successful reply
    // carries a usable one.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data());
    Owned<xcb_intern_atom_reply_t> atom(await_reply(cookie.sequence));
    // await_reply() may have dropped the connection already; dropping it again does nothing,
    // because the pointer is null by then.
    if (!atom || screen_ == nullptr) {
        drop_connection();
        return false;
    }
    icon_atom_ = atom->atom;
    return true;
}

// `screen_` points into setup data owned by the connection, so both are cleared together.
// `icon_atom_` may stay, since connect() sets it again before any use.
void WindowImageReader::drop_connection() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
    connection_ = nullptr;
    screen_ = nullptr;
}

void* WindowImageReader::await_reply(unsigned int sequence) {
    // An earlier wait of the same batch may have dropped the connection. If the geometry reply
    // times out, the waits for attributes and place return here at once, so the three cost one
    // limit and not three.
    if (connection_ == nullptr) return nullptr;
    const Clock::time_point deadline = Clock::now() + limit_;
    // Requests may still sit in xcb's output buffer; unless they are sent, the poll below could
    // wait for an answer to a question the server never got.
    xcb_flush(connection_);
    const int fd = xcb_get_file_descriptor(connection_);
    while (true) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // Nonzero means the request is settled, by a reply, an X error or a broken connection.
        // Only the last drops the connection; after an X error the caller gets null with
        // `connection_` still set.
        if (xcb_poll_for_reply(connection_, sequence, &reply, &error) != 0) {
            std::free(error);
            if (reply == nullptr && xcb_connection_has_error(connection_)) drop_connection();
            return reply;
        }
        if (xcb_connection_has_error(connection_)) break;
        // Rounded up, so that 0.4 ms left becomes a 1 ms poll and not a zero that ends the wait
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // A signal or an expired poll goes round the loop again, so a reply that came in at the
        // last moment is still picked up before the deadline is checked.
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    }
    // The reply may still come: the connection cannot be used for anything else.
    drop_connection();
    return nullptr;
}

bool WindowImageReader::read_image(std::uint32_t window, const WindowImageSink& sink) {
    if (timed_out_ == window || !connect()) return false;
    xcb_connection_t* c = connection_;
    // All three requests go out before the first wait, so they share one round trip. Translating
    // the window's origin (0, 0) to the root gives its place on the screen.
    const auto geometry_cookie = xcb_get_geometry(c, window);
    const auto attributes_cookie = xcb_get_window_attributes(c, window);
    const auto place_cookie = xcb_translate_coordinates(c, window, screen_->root, 0, 0);
    // A null `connection_` tells a lost or timed-out connection from a plain X error, such as a
    // closed window, after which the window may be asked about again.
    const auto fail = [&] {
        if (connection_ == nullptr) timed_out_ = window;
        return false;
    };
    // Every reply is claimed, so none is left queued on the connection.
    Owned<xcb_get_geometry_reply_t> geometry(await_reply(geometry_cookie.sequence));
    Owned<xcb_get_window_attributes_reply_t> attributes(await_reply(attributes_cookie.sequence));
    Owned<xcb_translate_coordinates_reply_t> place(await_reply(place_cookie.sequence));
    if (!geometry || !attributes || !place) return fail();
    // The server refuses GetImage for a window that is not viewable.
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;

    std::uint8_t depth = 0;
    const xcb_visualtype_t* visual = find_visual(screen_, attributes->visual, &depth);
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Together these conditions make each pixel four bytes in the order B, G, R, X, so the bands
    // can be handed over without conversion.
    if (visual == nullptr || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR ||
        visual->red_mask != 0xFF0000u || visual->green_mask != 0xFF00u ||
        visual->blue_mask != 0xFFu || (depth != 24 && depth != 32) ||
        bits_per_pixel(setup, depth) != 32 ||
        setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        return false;
    }

    const std::uint32_t width = geometry->width;
    const std::uint32_t height = geometry->height;
    if (width == 0 || height == 0) return false;
    // The window's part on the root, in the window's coordinates.
    const std::int64_t wx = place->dst_x;
    const std::int64_t wy = place->dst_y;
    // A window 800 wide at x = -100 on a 1920 wide screen gives left 100 and right min(800, 2020)
    // = 800, so 700 columns. At x = 1500 it gives left 0 and right min(800, 420) = 420. Asking for
    // parts outside the screen could make GetImage fail.
    const std::int64_t left = std::max<std::int64_t>(0, -wx);
    const std::int64_t top = std::max<std::int64_t>(0, -wy);
    const std::int64_t right = std::min<std::int64_t>(width, screen_->width_in_pixels - wx);
    const std::int64_t bottom = std::min<std::int64_t>(height, screen_->height_in_pixels - wy);
    if (right <= left || bottom <= top) return false;

    // Called only once all checks have passed, so a window refused above never reaches the sink.
    sink.begin(width, height);
    const auto columns = static_cast<std::uint32_t>(right - left);
    const std::size_t stride = std::size_t{columns} * 4;
    // With 1920 columns the stride is 7680 bytes and a band has 4194304 / 7680 = 546 rows; 1080
    // visible rows then take two requests, of 546 and 534 rows. At least one row is needed for the
    // loop to advance.
    const auto band_rows =
        static_cast<std::uint32_t>(std::max<std::size_t>(1, kImageBandBytes / stride));
    for (auto y = static_cast<std::uint32_t>(top); y < bottom;) {
        const std::uint32_t rows = std::min<std::uint32_t>(band_rows, bottom - y);
        const auto cookie =
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(left),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(columns),
                          static_cast<std::uint16_t>(rows), ~0u);
        Owned<xcb_get_image_reply_t> image(await_reply(cookie.sequence));
        if (!image) return fail();
        const int length = xcb_get_image_data_length(image.p);
        // The sink is promised `rows` full strides, so a shorter reply must not reach it.
        if (length < 0 || static_cast<std::size_t>(length) < stride * rows) return false;
        sink.band(static_cast<std::uint32_t>(left), y, columns, rows,
                  std::span<const std::uint8_t>(xcb_get_image_data(image.p),
                                                static_cast<std::size_t>(length)),
                  stride);
        y += rows;
    }
    return true;
}

std::optional<std::vector<std::uint32_t>> WindowImageReader::read_icon_words(std::uint32_t window) {
    if (timed_out_ == window || !connect()) return std::nullopt;
    const auto cookie =
        xcb_get_property(connection_, 0, window, icon_atom_, XCB_ATOM_CARDINAL, 0, kIconWordsLimit);
    Owned<xcb_get_property_reply_t> reply(await_reply(cookie.sequence));
    if (!reply) {
        if (connection_ == nullptr) timed_out_ = window;
        return std::nullopt;
    }
    // A window without the property still gets a reply, with type None and format 0, and is turned
    // away here.
    if (reply->type != XCB_ATOM_CARDINAL || reply->format != 32) return std::nullopt;
    const int bytes = xcb_get_property_value_length(reply.p);
    if (bytes <= 0) return std::nullopt;
    std::vector<std::uint32_t> words(static_cast<std::size_t>(bytes) / 4);
    std::memcpy(words.data(), xcb_get_property_value(reply.p), words.size() * 4);
    return words;
}

}  // namespace kestrava
