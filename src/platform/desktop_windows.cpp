/*
 * Reads windows and their properties from the X server and turns them into DesktopWindow values.
 * The public functions at the end each pass one query to query_x, which supplies the XSession.
 * Listing runs in two passes: ask_window sends the requests of every window and keeps their
 * cookies in a Pending, then read_window collects the replies. Window ids come from the window
 * manager's stacking list, or from the root's children when that list is missing, and are put
 * topmost first. A window can vanish at any moment, so a failed reply means that a value or window
 * is left out.
 */
#include "platform/desktop_windows.h"

#include <unistd.h>
#include <xcb/res.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/window_text.h"
#include "platform/x_connection.h"

namespace kestrava {

namespace {

// The _NET_WM_DESKTOP value of a window shown on all desktops.
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr std::uint32_t kTitleLongs = 256;  // 1024 bytes
// The first field of WM_STATE holds this value while a window is iconified.
constexpr std::uint32_t kIconicState = 3;

const std::string& host_name() {
    static const std::string name = [] {
        std::array<char, 256> buf{};
        // One byte is held back, so the zero-filled buffer stays terminated even if the name is
        // cut. On failure the cached name is empty and same_machine matches nothing.
        if (::gethostname(buf.data(), buf.size() - 1) != 0) return std::string();
        return std::string(buf.data());
    }();
    return name;
}

using PropertyReply = XReply<xcb_get_property_reply_t>;

// Only sends the request; the wait happens when the cookie is redeemed. The length is in units of
// four bytes, whatever the property's format.
xcb_get_property_cookie_t ask_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                       xcb_atom_t type, std::uint32_t longs) {
    return xcb_get_property(c, 0, w, property, type, 0, longs);
}

PropertyReply read_property(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    PropertyReply reply = own_reply(xcb_get_property_reply(c, cookie, &error), &error);
    // A property that does not exist comes back as a successful reply of type None. Dropping it
    // here lets callers treat a missing property and a failed read alike.
    if (reply && reply->type == XCB_ATOM_NONE) reply.reset();
    return reply;
}

// The span points into the reply, which must outlive it. The length is given in bytes, hence the
// division: 12 bytes are 3 values. Another format or no reply gives an empty span.
std::span<const std::uint32_t> values32(const PropertyReply& reply) {
    if (!reply || reply->format != 32) return {};
    return {static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4};
}

// The view borrows from the reply and may contain zero bytes, as WM_CLASS does.
std::string_view bytes8(const PropertyReply& reply) {
    if (!reply || reply->format != 8) return {};
    return {static_cast<const char*>(xcb_get_property_value(reply.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
}

// Copies the first value out, so the result stays valid after the reply is freed. A property of
// another type than asked for arrives without data and gives none.
std::optional<std::uint32_t> cardinal(const PropertyReply& reply) {
    std::span<const std::uint32_t> v = values32(reply);
    if (v.empty()) return std::nullopt;
    return v[0];
}

// The requests in flight for one window. read_window redeems each cookie once; a cookie left alone
// would leave its reply queued in the connection.
struct Pending {
    xcb_window_t id;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_get_property_cookie_t desktop, transient, types, states, wm_state, net_name, name, net_pid,
        machine, wm_class;
    std::optional<xcb_res_query_client_ids_cookie_t> client_ids;
};

// Sends twelve requests, or thirteen with the client id query, without waiting for an answer.
Pending ask_window(const XSession& x, xcb_window_t id) {
    xcb_connection_t* c = x.connection();
    const XAtoms& a = x.atoms();
    Pending p{};
    p.id = id;
    p.attributes = xcb_get_window_attributes(c, id);
    p.geometry = xcb_get_geometry(c, id);
    p.desktop = ask_property(c, id, a.net_wm_desktop, XCB_ATOM_CARDINAL, 1);
    p.transient = ask_property(c, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
    p.types = ask_property(c, id, a.net_wm_window_type, XCB_ATOM_ATOM, 32);
    p.states = ask_property(c, id, a.net_wm_state, XCB_ATOM_ATOM, 64);
    // WM_STATE uses its own atom as its type as well.
    p.wm_state = ask_property(c, id, a.wm_state, a.wm_state, 2);
    p.net_name = ask_property(c, id, a.net_wm_name, a.utf8_string, kTitleLongs);
    // Any type is accepted because clients store WM_NAME in several encodings; title_of looks at
    // the type that came back.
    p.name = ask_property(c, id, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, kTitleLongs);
    p.net_pid = ask_property(c, id, a.net_wm_pid, XCB_ATOM_CARDINAL, 1);
    p.machine = ask_property(c, id, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_ANY, 64);
    p.wm_class = ask_property(c, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 64);
    if (x.has_client_ids()) {
        xcb_res_client_id_spec_t spec{id, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        p.client_ids = xcb_res_query_client_ids(c, 1, &spec);
    }
    return p;
}

// Gives the process id that the X server itself reports for the window's client, not one the
// client wrote into a property.
std::optional<std::uint32_t> read_client_pid(xcb_connection_t* c,
                                             xcb_res_query_client_ids_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    auto reply = own_reply(xcb_res_query_client_ids_reply(c, cookie, &error), &error);
    if (!reply) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0;
         xcb_res_client_id_value_next(&it)) {
        // The reply may hold several kinds of id, so the mask is tested, and the length is checked
        // before the value is read.
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
            xcb_res_client_id_value_value_length(it.data) >= 1) {
            return *xcb_res_client_id_value_value(it.data);
        }
    }
    return std::nullopt;
}

// Prefers _NET_WM_NAME, which is UTF-8. WM_NAME of type STRING is Latin-1 and is converted first;
// its other 8-bit types go to normalise_title as they are.
std::string title_of(const PropertyReply& net_name, const PropertyReply& name) {
    if (std::string_view utf8 = bytes8(net_name); !utf8.empty()) return normalise_title(utf8);
    std::string_view bytes = bytes8(name);
    if (name && name->type == XCB_ATOM_STRING) return normalise_title(latin1_to_utf8(bytes));
    return normalise_title(bytes);
}

// Trailing zeros are cut because some clients store the terminator with the name. The comparison
// is exact, so a short host name does not match its full domain form.
bool same_machine(std::string_view machine) {
    while (!machine.empty() && machine.back() == '\0') machine.remove_suffix(1);
    return !machine.empty() && machine == host_name();
}

// Reads the replies of one window; nothing when the window is gone. `override_redirect`
// receives that attribute.
std::optional<DesktopWindow> read_window(const XSession& x, const Pending& p,
                                         std::optional<std::uint32_t> current_desktop,
                                         bool& override_redirect) {
    xcb_connection_t* c = x.connection();
    const XAtoms& a = x.atoms();
    xcb_generic_error_t* error = nullptr;
    auto attributes = own_reply(xcb_get_window_attributes_reply(c, p.attributes, &error), &error);
    auto geometry = own_reply(xcb_get_geometry_reply(c, p.geometry, &error), &error);
    PropertyReply desktop = read_property(c, p.desktop);
    PropertyReply transient = read_property(c, p.transient);
    PropertyReply types = read_property(c, p.types);
    PropertyReply states = read_property(c, p.states);
    PropertyReply wm_state = read_property(c, p.wm_state);
    PropertyReply net_name = read_property(c, p.net_name);
    PropertyReply name = read_property(c, p.name);
    PropertyReply net_pid = read_property(c, p.net_pid);
    PropertyReply machine = read_property(c, p.machine);
    PropertyReply wm_class = read_property(c, p.wm_class);
    std::optional<std::uint32_t> client_pid;
    if (p.client_ids) client_pid = read_client_pid(c, *p.client_ids);
    // This test waits until every cookie above has been redeemed. Attributes and geometry exist
    // for any live window, so a missing one means the window is gone; missing properties only
    // leave fields at their defaults.
    if (!attributes || !geometry) return std::nullopt;

    override_redirect = attributes->override_redirect != 0;
    DesktopWindow w;
    w.id = p.id;
    w.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    w.width = geometry->width;
    w.height = geometry->height;
    // With desktop 0 current, a window on desktop 2 is cloaked, and one on desktop 0 or on all
    // desktops is not. If either number is unknown the flag keeps its default.
    if (std::optional<std::uint32_t> d = cardinal(desktop); d && current_desktop) {
        w.cloaked = *d != kAllDesktops && *d != *current_desktop;
    }
    if (std::optional<std::uint32_t> owner = cardinal(transient)) w.owned = *owner != 0;
    // A window may list several types, and each one that matches adds its flag.
    for (std::uint32_t type : values32(types)) {
        if (type == a.type_desktop || type == a.type_dock) w.shell = true;
        if (type == a.type_utility || type == a.type_toolbar || type == a.type_menu ||
            type == a.type_splash || type == a.type_notification) {
            w.tool = true;
        }
    }
    // Minimised can come from _NET_WM_STATE here or from the older WM_STATE below; either one is
    // enough.
    for (std::uint32_t state : values32(states)) {
        if (state == a.net_wm_state_skip_taskbar) w.tool = true;
        if (state == a.net_wm_state_hidden) w.minimised = true;
    }
    if (std::optional<std::uint32_t> s = cardinal(wm_state); s && *s == kIconicState) {
        w.minimised = true;
    }
    w.title = title_of(net_name, name);
    w.pid = client_pid;
    // _NET_WM_PID is written by the client and means something only on the client's own machine,
    // so it is a fallback that needs a matching host name.
    if (!w.pid && same_machine(bytes8(machine))) w.pid = cardinal(net_pid);
    std::string_view cls = bytes8(wm_class);
    // WM_CLASS holds two zero-terminated strings: "run", zero, "Game", zero gives instance "run"
    // and class "Game". Without a zero the whole text becomes the instance and the class stays
    // empty.
    const std::size_t nul = cls.find('\0');
    w.wm_instance = std::string(cls.substr(0, nul));
    if (nul != std::string_view::npos) {
        std::string_view rest = cls.substr(nul + 1);
        w.wm_class = std::string(rest.substr(0, rest.find('\0')));
    }
    return w;
}

std::vector<DesktopWindow> read_windows(const XSession& x, std::span<const xcb_window_t> ids,
                                        std::optional<std::uint32_t> current_desktop,
                                        bool drop_override_redirect) {
    std::vector<Pending> pending;
    pending.reserve(ids.size());
    // All requests go out before the first reply is awaited, so the windows share the waiting time
    // instead of each adding a round trip.
    for (xcb_window_t id : ids) pending.push_back(ask_window(x, id));
    std::vector<DesktopWindow> out;
    out.reserve(ids.size());
    for (const Pending& p : pending) {
        bool override_redirect = false;
        std::optional<DesktopWindow> w = read_window(x, p, current_desktop, override_redirect);
        // The order of ids is kept, and windows that have gone are skipped, so the result can be
        // shorter than ids.
        if (w && !(drop_override_redirect && override_redirect)) out.push_back(std::move(*w));
    }
    return out;
}

std::optional<std::uint32_t> read_current_desktop(const XSession& x,
                                                  xcb_get_property_cookie_t cookie) {
    return cardinal(read_property(x.connection(), cookie));
}

// The server lists children from bottom to top, hence the reversal. A failed query gives an empty
// list, which callers cannot tell from a root without children.
std::vector<xcb_window_t> root_children_top_first(const XSession& x) {
    xcb_connection_t* c = x.connection();
    xcb_generic_error_t* error = nullptr;
    auto tree = own_reply(xcb_query_tree_reply(c, xcb_query_tree(c, x.root()), &error), &error);
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    std::vector<xcb_window_t> ids(children, children + xcb_query_tree_children_length(tree.get()));
    std::reverse(ids.begin(), ids.end());
    return ids;
}

// Serves callers that accept an empty list on failure: a failed read of the stacking list leads to
// the root's children, just as a missing one does.
std::vector<DesktopWindow> all_windows(const XSession& x) {
    xcb_connection_t* c = x.connection();
    const XAtoms& a = x.atoms();
    auto stacking_cookie =
        ask_property(c, x.root(), a.net_client_list_stacking, XCB_ATOM_WINDOW, 1 << 16);
    auto desktop_cookie = ask_property(c, x.root(), a.net_current_desktop, XCB_ATOM_CARDINAL, 1);
    PropertyReply stacking = read_property(c, stacking_cookie);
    std::optional<std::uint32_t> current_desktop = read_current_desktop(x, desktop_cookie);
    // A list that exists but is empty is still used; it does not lead to the fallback.
    if (stacking && stacking->format == 32) {
        std::span<const std::uint32_t> bottom_first = values32(stacking);
        std::vector<xcb_window_t> ids(bottom_first.rbegin(), bottom_first.rend());
        return read_windows(x, ids, current_desktop, false);
    }
    // The root's children also include menus and tooltips that bypass the window manager. These
    // set override-redirect and are dropped here, while the window manager's own list is taken
    // unfiltered.
    return read_windows(x, root_children_top_first(x), current_desktop, true);
}

// Uses the list path with a single id, so the window gets the same fields and rules as in a full
// listing. None means that it is gone.
std::optional<DesktopWindow> one_window(const XSession& x, std::uint32_t id) {
    auto desktop_cookie =
        ask_property(x.connection(), x.root(), x.atoms().net_current_desktop, XCB_ATOM_CARDINAL, 1);
    std::optional<std::uint32_t> current_desktop = read_current_desktop(x, desktop_cookie);
    const xcb_window_t ids[] = {id};
    std::vector<DesktopWindow> out = read_windows(x, ids, current_desktop, false);
    if (out.empty()) return std::nullopt;
    return std::move(out.front());
}

std::optional<std::uint32_t> active_window(const XSession& x) {
    PropertyReply active = read_property(
        x.connection(),
        ask_property(x.connection(), x.root(), x.atoms().net_active_window, XCB_ATOM_WINDOW, 1));
    std::optional<std::uint32_t> id = cardinal(active);
    // Window managers may set the property to None while no window has the focus.
    if (!id || *id == XCB_WINDOW_NONE) return std::nullopt;
    return id;
}

// Follows the same steps as all_windows but gives none when the server did not answer, so an empty
// list means there really are no windows to report.
std::optional<std::vector<DesktopWindow>> all_windows_checked(const XSession& x) {
    xcb_connection_t* c = x.connection();
    const XAtoms& a = x.atoms();
    auto stacking_cookie =
        ask_property(c, x.root(), a.net_client_list_stacking, XCB_ATOM_WINDOW, 1 << 16);
    auto desktop_cookie = ask_property(c, x.root(), a.net_current_desktop, XCB_ATOM_CARDINAL, 1);
    xcb_generic_error_t* error = nullptr;
    // read_property is not used here because it would merge a failed read with a missing property,
    // and only the latter may lead to the fallback.
    PropertyReply stacking(xcb_get_property_reply(c, stacking_cookie, &error));
    // A broken connection gives a null reply without an error, so both are tested.
    const bool failed = error != nullptr || !stacking;
    std::free(error);
    // Redeemed before the early return, so the second reply is not left queued.
    std::optional<std::uint32_t> current_desktop = read_current_desktop(x, desktop_cookie);
    if (failed) return std::nullopt;
    if (stacking->type != XCB_ATOM_NONE && stacking->format == 32) {
        std::span<const std::uint32_t> bottom_first = values32(stacking);
        std::vector<xcb_window_t> ids(bottom_first.rbegin(), bottom_first.rend());
        return read_windows(x, ids, current_desktop, false);
    }
    error = nullptr;
    auto tree = own_reply(xcb_query_tree_reply(c, xcb_query_tree(c, x.root()), &error), &error);
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    std::vector<xcb_window_t> ids(children, children + xcb_query_tree_children_length(tree.get()));
    std::reverse(ids.begin(), ids.end());
    return read_windows(x, ids, current_desktop, true);
}

xcb_atom_t fullscreen_atom(const XSession& x) {
    static constexpr std::string_view kName = "_NET_WM_STATE_FULLSCREEN";
    xcb_generic_error_t* error = nullptr;
    // The zero argument makes the server create the atom if it does not exist yet, so
    // XCB_ATOM_NONE is returned only when the request fails.
    auto reply = own_reply(
        xcb_intern_atom_reply(
            x.connection(), xcb_intern_atom(x.connection(), 0, kName.size(), kName.data()), &error),
        &error);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Runs several round trips one after another, so the active window can close in between;
// one_window then finds nothing and the result is none.
std::optional<ActiveWindow> active_window_facts(const XSession& x) {
    const std::optional<std::uint32_t> id = active_window(x);
    if (!id) return std::nullopt;
    std::optional<DesktopWindow> window = one_window(x, *id);
    if (!window) return std::nullopt;
    ActiveWindow out{.id = *id, .pid = window->pid};
    const xcb_atom_t full = fullscreen_atom(x);
    // Without the atom no state could be recognised, so the id and pid are returned and
    // full_screen keeps its default.
    if (full == XCB_ATOM_NONE) return out;
    // The states are read again because read_window checks them only for skip-taskbar and hidden.
    PropertyReply states =
        read_property(x.connection(),
                      ask_property(x.connection(), *id, x.atoms().net_wm_state, XCB_ATOM_ATOM, 64));
    for (std::uint32_t state : values32(states)) {
        if (state == full) out.full_screen = true;
    }
    return out;
}

}  // namespace

std::optional<std::vector<DesktopWindow>> try_list_desktop_windows() {
    // Flattens two levels: an empty result of query_x and none from all_windows_checked both reach
    // the caller as none.
    return query_x(all_windows_checked).value_or(std::nullopt);
}

std::optional<ActiveWindow> read_active_window() {
    return query_x(active_window_facts).value_or(std::nullopt);
}

std::vector<DesktopWindow> list_desktop_windows() {
    // A failure looks like an empty desktop here; try_list_desktop_windows keeps the two apart.
    return query_x(all_windows).value_or(std::vector<DesktopWindow>{});
}

std::optional<DesktopWindow> read_desktop_window(std::uint32_t id) {
    // The lambda carries the id along, because query_x passes only the session.
    return query_x([id](const XSession& x) { return one_window(x, id); }).value_or(std::nullopt);
}

std::optional<std::uint32_t> active_window_id() {
    return query_x(active_window).value_or(std::nullopt);
}

}  // namespace kestrava
