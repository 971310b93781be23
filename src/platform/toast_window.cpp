/*
 * Talks to the X server through XCB: it reads the state of the desktop and shows a ready-made card
 * in a window of its own. connect() gathers the atoms and abilities of the server, on which
 * snapshot() and create_window() then rely. A new window uploads its card once into a server-side
 * pixmap, and each later redraw copies or blends from there. A window borrows the display's
 * connection, so it must be destroyed before the display. Drawing, raising and freeing only queue
 * requests, so flush() has to follow them.
 */
#include "platform/toast_window.h"

#include <fmt/format.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kestrava {

namespace {

// XCB allocates replies with malloc, so they must go back through free and not delete.
template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// A reply, or null when the request failed (the error is freed).
template <typename T>
Reply<T> checked(T* reply, xcb_generic_error_t* error) {
    std::free(error);
    return Reply<T>(reply);
}

constexpr std::string_view kClassName = "KestravaOverlay";

// Indexes into Impl::atoms. The name list in connect() follows the same order, so a new entry goes
// into both at the same place.
enum Atom : std::size_t {
    NetActiveWindow,
    NetCurrentDesktop,
    NetWorkarea,
    NetWmCm,
    NetWmWindowType,
    NetWmWindowTypeDesktop,
    NetWmWindowTypeNotification,
    NetWmState,
    NetWmStateMaxVert,
    NetWmStateMaxHorz,
    NetFrameExtents,
    AtomCount,
};

// 32-bit values of a property of the expected type and format; empty otherwise.
std::vector<std::uint32_t> values32(const xcb_get_property_reply_t* reply, xcb_atom_t type) {
    std::vector<std::uint32_t> out;
    // A failed request arrives as null and gives the same empty list as an unset property, so
    // callers test only for emptiness.
    if (!reply || reply->type != type || reply->format != 32) return out;
    int length = xcb_get_property_value_length(reply);
    if (length <= 0) return out;
    // The length is in bytes: 16 bytes give 4 values.
    out.resize(static_cast<std::size_t>(length) / 4);
    std::memcpy(out.data(), xcb_get_property_value(reply), out.size() * 4);
    return out;
}

// Only sends the request; property_reply collects the answer later. `longs` caps the answer in
// 4-byte units, so 4096 reads at most 16384 bytes.
xcb_get_property_cookie_t get_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t atom,
                                       xcb_atom_t type, std::uint32_t longs) {
    return xcb_get_property(c, 0, window, atom, type, 0, longs);
}

Reply<xcb_get_property_reply_t> property_reply(xcb_connection_t* c,
                                               xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, &error);
    return checked(reply, error);
}

bool contains(const std::vector<std::uint32_t>& list, xcb_atom_t atom) {
    // An atom of None never matches, even if the list holds a zero.
    return atom != XCB_ATOM_NONE && std::find(list.begin(), list.end(), atom) != list.end();
}

// X positions are signed 16-bit numbers. A plain cast would turn 40000 into -25536; this stops at
// 32767.
std::int16_t clamp16(std::int32_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767));
}

// Sizes are unsigned 16-bit, so a negative width becomes 0 and not a huge one.
std::uint16_t clampu16(std::int32_t v) {
    return static_cast<std::uint16_t>(std::clamp<std::int32_t>(v, 0, 65535));
}

std::vector<xcb_rectangle_t> xcb_rects(const std::vector<ScreenRect>& rects) {
    std::vector<xcb_rectangle_t> out;
    out.reserve(rects.size());
    for (const ScreenRect& r : rects) {
        out.push_back({clamp16(r.x), clamp16(r.y), clampu16(r.width), clampu16(r.height)});
    }
    return out;
}

// Takes over the error and frees it, so the caller must not use it afterwards. A null error is
// reported as code -1.
std::string request_failed(std::string_view what, xcb_generic_error_t* error) {
    std::string text = fmt::format("запрос X {} не выполнен (код {})", what,
                                   error ? static_cast<int>(error->error_code) : -1);
    std::free(error);
    return text;
}

}  // namespace

// The connection and what connect() learned about the server; the later methods only read these
// values.
struct ToastDisplay::Impl {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    int screen_number = 0;
    xcb_atom_t atoms[AtomCount] = {};
    bool has_render = false;
    bool has_shape = false;
    bool has_monitors = false;  // RandR 1.5
    // Visual and format are set as a pair, or both stay 0 when no match is found.
    xcb_visualid_t argb_visual = 0;
    xcb_render_pictformat_t argb_format = 0;
    // Byte order the server expects in images; create_window reverses the bytes of each pixel when
    // this is false.
    bool lsb_first = true;

    ~Impl() {
        // xcb_connect returns an object even when it fails, so this also releases the connection
        // of a failed connect().
        if (c) xcb_disconnect(c);
    }
};

ToastDisplay::ToastDisplay(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ToastDisplay::~ToastDisplay() = default;

std::expected<std::unique_ptr<ToastDisplay>, std::string> ToastDisplay::connect() {
    auto impl = std::make_unique<Impl>();
    // With a null name XCB takes the display from DISPLAY, which also supplies the default screen
    // number.
    impl->c = xcb_connect(nullptr, &impl->screen_number);
    if (xcb_connection_has_error(impl->c)) {
        return std::unexpected(std::string("нет соединения с X-сервером"));
    }
    xcb_connection_t* c = impl->c;
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Screens can only be reached by stepping through the list; running out of entries means the
    // requested one does not exist.
    for (int i = 0; i < impl->screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return std::unexpected(std::string("X-сервер без экрана"));
    impl->screen = screens.data;
    impl->lsb_first = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;

    // 32 bits per pixel for depths 24 and 32, or the card cannot be uploaded.
    bool formats_ok = true;
    // create_window sends rows of width * 4 bytes, which matches the server's layout only at 32
    // bits per pixel.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if ((it.data->depth == 24 || it.data->depth == 32) && it.data->bits_per_pixel != 32) {
            formats_ok = false;
        }
    }
    if (!formats_ok) return std::unexpected(std::string("неподходящий формат пикселей X"));

    // The selection of a compositing manager is named per screen, _NET_WM_CM_S0 for screen 0. This
    // string must outlive the requests below, since the name list only views it.
    const std::string cm_name = fmt::format("_NET_WM_CM_S{}", impl->screen_number);
    const std::string_view names[AtomCount] = {
        "_NET_ACTIVE_WINDOW",
        "_NET_CURRENT_DESKTOP",
        "_NET_WORKAREA",
        cm_name,
        "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_DESKTOP",
        "_NET_WM_WINDOW_TYPE_NOTIFICATION",
        "_NET_WM_STATE",
        "_NET_WM_STATE_MAXIMIZED_VERT",
        "_NET_WM_STATE_MAXIMIZED_HORZ",
        "_NET_FRAME_EXTENTS",
    };
    xcb_intern_atom_cookie_t cookies[AtomCount];
    // All requests go out before the first reply is awaited, so the atoms cost about one round
    // trip and not one each.
    for (std::size_t i = 0; i < AtomCount; ++i) {
        cookies[i] =
            xcb_intern_atom(c, 0, static_cast<std::uint16_t>(names[i].size()), names[i].data());
    }
    for (std::size_t i = 0; i < AtomCount; ++i) {
        xcb_generic_error_t* error = nullptr;
        auto reply = checked(xcb_intern_atom_reply(c, cookies[i], &error), error);
        if (!reply) return std::unexpected(std::string("не удалось получить атомы X"));
        impl->atoms[i] = reply->atom;
    }

    impl->has_shape = xcb_get_extension_data(c, &xcb_shape_id)->present;
    if (xcb_get_extension_data(c, &xcb_randr_id)->present) {
        xcb_generic_error_t* error = nullptr;
        auto version = checked(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), &error), error);
        // Monitor requests exist from RandR 1.5 on: 1.4 fails both tests, while 2.0 passes by its
        // major number alone.
        impl->has_monitors =
            version && (version->major_version > 1 ||
                        (version->major_version == 1 && version->minor_version >= 5));
    }
    if (xcb_get_extension_data(c, &xcb_render_id)->present) {
        xcb_generic_error_t* error = nullptr;
        auto version = checked(
            xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), &error), error);
        auto formats = checked(
            xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), &error),
            error);
        impl->has_render = version && formats;
        if (formats) {
            // The ARGB format: depth 32, 8 bits of alpha.
            std::vector<xcb_render_pictformat_t> argb_formats;
            for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem;
                 xcb_render_pictforminfo_next(&it)) {
                const xcb_render_pictforminfo_t* f = it.data;
                if (f->type == XCB_RENDER_PICT_TYPE_DIRECT && f->depth == 32 &&
                    f->direct.alpha_mask == 0xff) {
                    argb_formats.push_back(f->id);
                }
            }
            // A TrueColor visual of depth 32 on this screen with that format.
            auto pict_screens = xcb_render_query_pict_formats_screens_iterator(formats.get());
            // RENDER's screen entries carry no root window to match by, so the same screen is
            // reached by its number.
            for (int i = 0; i < impl->screen_number && pict_screens.rem; ++i) {
                xcb_render_pictscreen_next(&pict_screens);
            }
            if (pict_screens.rem) {
                for (auto d = xcb_render_pictscreen_depths_iterator(pict_screens.data);
                     d.rem && !impl->argb_visual; xcb_render_pictdepth_next(&d)) {
                    if (d.data->depth != 32) continue;
                    for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem;
                         xcb_render_pictvisual_next(&v)) {
                        if (std::find(argb_formats.begin(), argb_formats.end(), v.data->format) ==
                            argb_formats.end()) {
                            continue;
                        }
                        // RENDER names only the visual's id and format. The class has to be looked
                        // up among the core screen's visuals, where the same id must appear as
                        // TrueColor.
                        for (auto sd = xcb_screen_allowed_depths_iterator(impl->screen); sd.rem;
                             xcb_depth_next(&sd)) {
                            if (sd.data->depth != 32) continue;
                            for (auto sv = xcb_depth_visuals_iterator(sd.data); sv.rem;
                                 xcb_visualtype_next(&sv)) {
                                if (sv.data->visual_id == v.data->visual &&
                                    sv.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                                    impl->argb_visual = v.data->visual;
                                    impl->argb_format = v.data->format;
                                }
                            }
                        }
                        // The first match wins; the condition of the depth loop then ends the
                        // outer search too.
                        if (impl->argb_visual) break;
                    }
                }
            }
        }
    }
    return std::unique_ptr<ToastDisplay>(new ToastDisplay(std::move(impl)));
}

// For polling. Waiting for a reply in another method can move events into XCB's own queue without
// leaving this descriptor readable, so drain take_events() before sleeping on it.
int ToastDisplay::fd() const { return xcb_get_file_descriptor(impl_->c); }

// An XCB connection does not recover from an error: once this is true, a new connect() is needed.
bool ToastDisplay::broken() const { return xcb_connection_has_error(impl_->c) != 0; }

void ToastDisplay::flush() { xcb_flush(impl_->c); }

// A visual can be found even when the version query failed, so both conditions are tested.
bool ToastDisplay::has_argb_visual() const { return impl_->has_render && impl_->argb_visual != 0; }

std::vector<ToastEvent> ToastDisplay::take_events() {
    std::vector<ToastEvent> events;
    while (xcb_generic_event_t* event = xcb_poll_for_event(impl_->c)) {
        // The top bit marks an event sent by a client through SendEvent; without the mask such an
        // event would match no case.
        switch (event->response_type & 0x7f) {
            case XCB_BUTTON_RELEASE: {
                auto* release = reinterpret_cast<xcb_button_release_event_t*>(event);
                // Wheel steps also arrive as button releases, usually of buttons 4 and 5, so only
                // button 1 counts.
                if (release->detail == 1) {
                    events.push_back({ToastEventKind::Release, release->event});
                }
                break;
            }
            case XCB_EXPOSE: {
                auto* expose = reinterpret_cast<xcb_expose_event_t*>(event);
                // One exposure can arrive as several rectangles, with count telling how many
                // follow. Counts of 2, 1, 0 give a single event, at the last.
                if (expose->count == 0) events.push_back({ToastEventKind::Expose, expose->window});
                break;
            }
            default:
                break;  // errors of unchecked requests and other events change nothing
        }
        std::free(event);
    }
    return events;
}

// Works in two batches, since the active window's id comes from the first and the questions about
// it form the second. Within a batch all requests are sent before a reply is awaited. An absent or
// failed answer leaves its part unset; only a lost connection makes the whole snapshot fail.
std::expected<DesktopSnapshot, std::string> ToastDisplay::snapshot() {
    xcb_connection_t* c = impl_->c;
    const xcb_window_t root = impl_->screen->root;
    const xcb_atom_t* atoms = impl_->atoms;
    DesktopSnapshot desktop;
    desktop.root = {0, 0, impl_->screen->width_in_pixels, impl_->screen->height_in_pixels};

    auto active_cookie = get_property(c, root, atoms[NetActiveWindow], XCB_ATOM_WINDOW, 1);
    auto desktop_cookie = get_property(c, root, atoms[NetCurrentDesktop], XCB_ATOM_CARDINAL, 1);
    // Four values per desktop, so 4096 covers 1024 desktops.
    auto workarea_cookie = get_property(c, root, atoms[NetWorkarea], XCB_ATOM_CARDINAL, 4096);
    auto resources_cookie =
        get_property(c, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 1 << 16);
    auto owner_cookie = xcb_get_selection_owner(c, atoms[NetWmCm]);
    xcb_randr_get_monitors_cookie_t monitors_cookie{};
    // The reply is read under the same condition, so a cookie that was never sent is not waited
    // on.
    if (impl_->has_monitors) monitors_cookie = xcb_randr_get_monitors(c, root, 1);

    auto active = values32(property_reply(c, active_cookie).get(), XCB_ATOM_WINDOW);
    auto current = values32(property_reply(c, desktop_cookie).get(), XCB_ATOM_CARDINAL);
    auto workarea = values32(property_reply(c, workarea_cookie).get(), XCB_ATOM_CARDINAL);
    if (auto resources = property_reply(c, resources_cookie);
        resources && resources->type == XCB_ATOM_STRING && resources->format == 8) {
        // The property value has no terminating zero, so the view takes its length from the reply.
        // It must be copied before the reply is freed at the end of this block.
        std::string_view text(
            static_cast<const char*>(xcb_get_property_value(resources.get())),
            static_cast<std::size_t>(std::max(xcb_get_property_value_length(resources.get()), 0)));
        desktop.resources = std::string(text);
    }
    {
        xcb_generic_error_t* error = nullptr;
        auto owner = checked(xcb_get_selection_owner_reply(c, owner_cookie, &error), error);
        // A compositing manager owns this selection while it runs, so any owner at all is the sign
        // of one.
        desktop.compositor = owner && owner->owner != XCB_WINDOW_NONE;
    }
    if (impl_->has_monitors) {
        xcb_generic_error_t* error = nullptr;
        auto monitors = checked(xcb_randr_get_monitors_reply(c, monitors_cookie, &error), error);
        if (monitors) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* m = it.data;
                if (m->width == 0 || m->height == 0) continue;
                desktop.monitors.push_back({{m->x, m->y, m->width, m->height}, m->primary != 0});
            }
        }
    }
    // The property lists x, y, width and height for each desktop in turn. For desktop 2 the values
    // start at index 8, and the test asks for at least 12 of them. Without a current desktop the
    // first is used; an index past the list leaves the work area unset.
    std::uint32_t index = current.empty() ? 0 : current.front();
    if (index < workarea.size() / 4) {
        const std::uint32_t* w = &workarea[static_cast<std::size_t>(index) * 4];
        // Sizes are capped at 2^30 so that the cast cannot make them negative. Positions keep
        // their bits, so 0xFFFFFFFF reads as -1.
        desktop.work_area =
            ScreenRect{static_cast<std::int32_t>(w[0]), static_cast<std::int32_t>(w[1]),
                       static_cast<std::int32_t>(std::min<std::uint32_t>(w[2], 1u << 30)),
                       static_cast<std::int32_t>(std::min<std::uint32_t>(w[3], 1u << 30))};
    }

    if (!active.empty() && active.front() != XCB_WINDOW_NONE) {
        xcb_window_t window = active.front();
        ActiveWindowFacts facts;
        auto type_cookie = get_property(c, window, atoms[NetWmWindowType], XCB_ATOM_ATOM, 64);
        auto state_cookie = get_property(c, window, atoms[NetWmState], XCB_ATOM_ATOM, 64);
        auto extents_cookie = get_property(c, window, atoms[NetFrameExtents], XCB_ATOM_CARDINAL, 4);
        auto geometry_cookie = xcb_get_geometry(c, window);
        // GetGeometry gives a position relative to the parent, which is often the window manager's
        // frame. Translating the window's own corner (0, 0) gives its place on the root.
        auto translate_cookie = xcb_translate_coordinates(c, window, root, 0, 0);

        auto types = values32(property_reply(c, type_cookie).get(), XCB_ATOM_ATOM);
        auto states = values32(property_reply(c, state_cookie).get(), XCB_ATOM_ATOM);
        auto extents = values32(property_reply(c, extents_cookie).get(), XCB_ATOM_CARDINAL);
        xcb_generic_error_t* error = nullptr;
        auto geometry = checked(xcb_get_geometry_reply(c, geometry_cookie, &error), error);
        error = nullptr;
        auto origin = checked(xcb_translate_coordinates_reply(c, translate_cookie, &error), error);

        facts.desktop_type = contains(types, atoms[NetWmWindowTypeDesktop]);
        facts.maximized_vert = contains(states, atoms[NetWmStateMaxVert]);
        facts.maximized_horz = contains(states, atoms[NetWmStateMaxHorz]);
        // The window can vanish after its id was read; these requests then fail, and no frame is
        // filled in.
        if (geometry && origin) {
            facts.readable = true;
            std::int32_t left = 0, right = 0, top = 0, bottom = 0;
            if (extents.size() == 4) {
                // Caps each border at 65536, so the sums below cannot overflow whatever the
                // property holds.
                auto fit = [](std::uint32_t v) {
                    return static_cast<std::int32_t>(std::min<std::uint32_t>(v, 1u << 16));
                };
                left = fit(extents[0]);
                right = fit(extents[1]);
                top = fit(extents[2]);
                bottom = fit(extents[3]);
            }
            // Grows the client area by the borders: a window of 800 by 600 at (100, 130) with
            // borders left 2, right 2, top 30, bottom 2 gives a frame of 804 by 632 at (98, 100).
            facts.frame = {origin->dst_x - left, origin->dst_y - top,
                           geometry->width + left + right, geometry->height + top + bottom};
        }
        desktop.active = facts;
    }
    // Checked last: a lost connection makes the replies null, which would otherwise look like an
    // empty desktop.
    if (broken()) return std::unexpected(std::string("соединение с X-сервером потеряно"));
    return desktop;
}

std::expected<std::unique_ptr<ToastWindow>, std::string> ToastDisplay::create_window(
    const ToastWindowSpec& spec) {
    xcb_connection_t* c = impl_->c;
    const xcb_screen_t* screen = impl_->screen;
    // Tested before anything is created on the server. A card of 360 by 100 needs 144000 bytes of
    // pixels. The limit of 32767 also keeps row numbers within the signed 16-bit position of
    // PutImage.
    if (spec.width == 0 || spec.height == 0 || spec.width > 32767 || spec.height > 32767 ||
        spec.pixels.size() < std::size_t{spec.width} * spec.height * 4) {
        return std::unexpected(std::string("неверный размер карточки"));
    }
    // The 32-bit visual is used whenever there is one, composited or not; a composited window
    // cannot do without it, as it needs an alpha channel.
    const bool argb = has_argb_visual();
    if (spec.composited && !argb) {
        return std::unexpected(std::string("нет 32-битного визуала"));
    }

    // Each id below is stored in the window as it is generated, so an early return releases what
    // exists so far through the destructor.
    std::unique_ptr<ToastWindow> window(new ToastWindow());
    window->connection_ = c;
    window->width_ = spec.width;
    window->height_ = spec.height;
    window->composited_ = spec.composited;

    const std::uint8_t depth = argb ? 32 : screen->root_depth;
    const xcb_visualid_t visual = argb ? impl_->argb_visual : screen->root_visual;
    xcb_colormap_t colormap = screen->default_colormap;
    // A window needs a colormap made for its own visual, and the screen's default one belongs to
    // the root visual.
    if (argb) {
        window->colormap_ = xcb_generate_id(c);
        colormap = window->colormap_;
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
    }

    window->window_ = xcb_generate_id(c);
    const std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                               XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
    // Values must follow the mask bits from low to high: background, border, override-redirect,
    // events, colormap. The border pixel has to be given, because inheriting it from a root of
    // another depth fails with BadMatch. Override-redirect keeps the window manager from placing
    // or decorating the window.
    const std::uint32_t values[] = {0, 0, 1,
                                    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                                    colormap};
    auto create = xcb_create_window_checked(
        c, depth, window->window_, screen->root, clamp16(spec.x), clamp16(spec.y),
        static_cast<std::uint16_t>(spec.width), static_cast<std::uint16_t>(spec.height), 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, visual, mask, values);
    if (xcb_generic_error_t* error = xcb_request_check(c, create)) {
        // The server made no window under this id, so it is cleared to keep the destructor from
        // destroying it.
        window->window_ = 0;
        return std::unexpected(request_failed("CreateWindow", error));
    }

    std::string wm_class;
    // WM_CLASS holds two strings, instance and class, each ended by a zero that counts towards the
    // length.
    wm_class.append(kClassName).push_back('\0');
    wm_class.append(kClassName).push_back('\0');
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window->window_, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(wm_class.size()),
                        wm_class.data());
    const xcb_atom_t type = impl_->atoms[NetWmWindowTypeNotification];
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window->window_, impl_->atoms[NetWmWindowType],
                        XCB_ATOM_ATOM, 32, 1, &type);

    if (impl_->has_shape) {
        // Clicks outside these rectangles go to whatever lies beneath; an empty list lets the
        // mouse through everywhere.
        auto input = xcb_rects(spec.input);
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                             window->window_, 0, 0, static_cast<std::uint32_t>(input.size()),
                             input.data());
        // Without compositing, alpha cannot hide the corners, so the outline cuts the window
        // itself to shape.
        if (!spec.composited) {
            auto outline = xcb_rects(spec.outline);
            xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                                 XCB_CLIP_ORDERING_UNSORTED, window->window_, 0, 0,
                                 static_cast<std::uint32_t>(outline.size()), outline.data());
        }
    } else if (spec.input.empty()) {
        // Without SHAPE a window takes clicks over its whole rectangle. That is accepted when some
        // input area was wanted, but not when there should be none.
        return std::unexpected(std::string("нет расширения SHAPE для прозрачного для мыши окна"));
    }

    // The card goes to the server once, in row bands that fit a request.
    window->pixmap_ = xcb_generate_id(c);
    xcb_create_pixmap(c, depth, window->pixmap_, window->window_,
                      static_cast<std::uint16_t>(spec.width),
                      static_cast<std::uint16_t>(spec.height));
    window->gc_ = xcb_generate_id(c);
    xcb_create_gc(c, window->gc_, window->pixmap_, 0, nullptr);
    const std::size_t row_bytes = std::size_t{spec.width} * 4;
    const std::size_t max_bytes = std::size_t{xcb_get_maximum_request_length(c)} * 4;
    // The maximum length is counted in 4-byte units, and 64 bytes are left for the request header.
    // With 262140 bytes and rows of 1440, a band holds 262076 / 1440 = 181 rows. At least one row
    // is taken, so the loop always advances.
    const std::size_t band_rows =
        std::max<std::size_t>(1, (max_bytes > 64 ? max_bytes - 64 : 0) / row_bytes);
    std::vector<std::uint8_t> swapped;
    for (std::size_t y = 0; y < spec.height; y += band_rows) {
        std::size_t rows = std::min<std::size_t>(band_rows, spec.height - y);
        const std::uint8_t* data = spec.pixels.data() + y * row_bytes;
        if (!impl_->lsb_first) {
            // Reverses each pixel in a copy, bytes 1 2 3 4 becoming 4 3 2 1. The buffer can be
            // reused for the next band because XCB is done with the data when xcb_put_image
            // returns.
            swapped.assign(data, data + rows * row_bytes);
            for (std::size_t i = 0; i + 3 < swapped.size(); i += 4) {
                std::swap(swapped[i], swapped[i + 3]);
                std::swap(swapped[i + 1], swapped[i + 2]);
            }
            data = swapped.data();
        }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window->pixmap_, window->gc_,
                      static_cast<std::uint16_t>(spec.width), static_cast<std::uint16_t>(rows), 0,
                      static_cast<std::int16_t>(y), 0, depth,
                      static_cast<std::uint32_t>(rows * row_bytes), data);
    }
    // RENDER draws through pictures and not directly on drawables: one stands for the stored card,
    // the other for the window. Both use the format that belongs to the window's visual.
    if (spec.composited) {
        window->source_picture_ = xcb_generate_id(c);
        xcb_render_create_picture(c, window->source_picture_, window->pixmap_, impl_->argb_format,
                                  0, nullptr);
        window->window_picture_ = xcb_generate_id(c);
        xcb_render_create_picture(c, window->window_picture_, window->window_, impl_->argb_format,
                                  0, nullptr);
    }
    auto map = xcb_map_window_checked(c, window->window_);
    // This waits for the server, so the requests queued above have been processed too. Errors of
    // the unchecked ones arrive as events, which take_events() drops.
    if (xcb_generic_error_t* error = xcb_request_check(c, map)) {
        return std::unexpected(request_failed("MapWindow", error));
    }
    // A composited window is not drawn here: it shows its background of 0, fully transparent,
    // until set_opacity() or redraw() is called.
    if (!spec.composited) window->redraw();
    return window;
}

// An id of 0 was never created and is skipped. The requests are only queued, so the window leaves
// the screen at the next flush().
ToastWindow::~ToastWindow() {
    xcb_connection_t* c = connection_;
    if (!c) return;
    if (source_picture_) xcb_render_free_picture(c, source_picture_);
    if (window_picture_) xcb_render_free_picture(c, window_picture_);
    if (gc_) xcb_free_gc(c, gc_);
    if (pixmap_) xcb_free_pixmap(c, pixmap_);
    if (window_) xcb_destroy_window(c, window_);
    if (colormap_) xcb_free_colormap(c, colormap_);
}

// Without compositing the value is stored but changes nothing on screen.
void ToastWindow::set_opacity(std::uint8_t alpha) {
    alpha_ = alpha;
    if (composited_) redraw();
}

void ToastWindow::redraw() {
    xcb_connection_t* c = connection_;
    if (!composited_) {
        // The graphics context was made for the pixmap but serves the window as well, since both
        // have the same root and depth.
        xcb_copy_area(c, pixmap_, window_, gc_, 0, 0, 0, 0, static_cast<std::uint16_t>(width_),
                      static_cast<std::uint16_t>(height_));
        return;
    }
    xcb_render_picture_t mask = xcb_generate_id(c);
    // RENDER channels have 16 bits; times 257 spreads the range exactly, 255 to 65535 and 128 to
    // 32896.
    const std::uint16_t a = static_cast<std::uint16_t>(alpha_ * 257);
    xcb_render_create_solid_fill(c, mask, xcb_render_color_t{0, 0, 0, a});
    // The mask's alpha scales all channels of the card. Src replaces the window's old pixels and
    // does not blend over them, so repeated redraws during a fade do not add up.
    xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, source_picture_, mask, window_picture_, 0, 0, 0,
                         0, 0, 0, static_cast<std::uint16_t>(width_),
                         static_cast<std::uint16_t>(height_));
    // Can be freed at once, since the server handles requests in order and has used the mask by
    // then.
    xcb_render_free_picture(c, mask);
}

// Restacks the window above its siblings once; a window raised later can cover it again, so the
// call may need repeating.
void ToastWindow::raise() {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

}  // namespace kestrava
