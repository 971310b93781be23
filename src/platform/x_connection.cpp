/*
 * Holds one process-wide X connection with what was learned about its server, and lends it to one
 * caller at a time. lock_x_session() takes the mutex, closes a connection that is broken or
 * belongs to another $DISPLAY, opens a new one if needed, and moves the lock into the XSession it
 * returns. The session points into the shared state, which therefore cannot change until the
 * session is destroyed.
 */
#include "platform/x_connection.h"

#include <xcb/randr.h>
#include <xcb/res.h>

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace kestrava {

namespace {

// All fields below the mutex are read and written only with it held.
struct Shared {
    std::mutex mutex;
    xcb_connection_t* connection = nullptr;
    // The $DISPLAY value the connection was opened with, compared at each lock to notice a change.
    std::string display;
    xcb_window_t root = XCB_WINDOW_NONE;
    XAtoms atoms;
    // Cleared with the connection, since another server may give the same atom number a different
    // name.
    std::unordered_map<xcb_atom_t, std::string> atom_names;
    bool has_monitors = false;
    bool has_client_ids = false;
};

// Never destroyed: threads may still query at exit.
Shared& shared() {
    static Shared* s = new Shared;
    return *s;
}

// Harmless when nothing is open. `display` and `root` keep their old values; open_connection()
// overwrites them before they are used again.
void close_connection(Shared& s) {
    if (s.connection != nullptr) xcb_disconnect(s.connection);
    s.connection = nullptr;
    s.atoms = XAtoms{};
    s.atom_names.clear();
    s.has_monitors = false;
    s.has_client_ids = false;
}

void intern_atoms(xcb_connection_t* c, XAtoms& a) {
    const std::array<std::pair<std::string_view, xcb_atom_t*>, 19> names{{
        {"UTF8_STRING", &a.utf8_string},
        {"WM_STATE", &a.wm_state},
        {"_NET_CLIENT_LIST_STACKING", &a.net_client_list_stacking},
        {"_NET_CURRENT_DESKTOP", &a.net_current_desktop},
        {"_NET_ACTIVE_WINDOW", &a.net_active_window},
        {"_NET_WM_NAME", &a.net_wm_name},
        {"_NET_WM_PID", &a.net_wm_pid},
        {"_NET_WM_DESKTOP", &a.net_wm_desktop},
        {"_NET_WM_STATE", &a.net_wm_state},
        {"_NET_WM_STATE_HIDDEN", &a.net_wm_state_hidden},
        {"_NET_WM_STATE_SKIP_TASKBAR", &a.net_wm_state_skip_taskbar},
        {"_NET_WM_WINDOW_TYPE", &a.net_wm_window_type},
        {"_NET_WM_WINDOW_TYPE_DESKTOP", &a.type_desktop},
        {"_NET_WM_WINDOW_TYPE_DOCK", &a.type_dock},
        {"_NET_WM_WINDOW_TYPE_UTILITY", &a.type_utility},
        {"_NET_WM_WINDOW_TYPE_TOOLBAR", &a.type_toolbar},
        {"_NET_WM_WINDOW_TYPE_MENU", &a.type_menu},
        {"_NET_WM_WINDOW_TYPE_SPLASH", &a.type_splash},
        {"_NET_WM_WINDOW_TYPE_NOTIFICATION", &a.type_notification},
    }};
    std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
    // All requests are sent before the first reply is read, so the whole table costs about one
    // round trip instead of one per atom.
    for (std::size_t i = 0; i < names.size(); ++i) {
        cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(names[i].first.size()),
                                     names[i].first.data());
    }
    // A failed lookup stores XCB_ATOM_NONE, so the field never keeps an unset value.
    for (std::size_t i = 0; i < names.size(); ++i) {
        xcb_generic_error_t* error = nullptr;
        auto reply = own_reply(xcb_intern_atom_reply(c, cookies[i], &error), &error);
        *names[i].second = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
}

void query_extensions(xcb_connection_t* c, Shared& s) {
    // These replies are cached by xcb and belong to the connection, so they must not be freed or
    // passed to own_reply().
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
    xcb_randr_query_version_cookie_t randr_cookie{};
    xcb_res_query_version_cookie_t res_cookie{};
    const bool ask_randr = randr != nullptr && randr->present;
    const bool ask_res = res != nullptr && res->present;
    // The server answers with the version it will use, which may be lower than the one asked for,
    // so the reply decides: RandR 1.4 leaves has_monitors false, while 1.5 or 2.0 sets it.
    if (ask_randr) randr_cookie = xcb_randr_query_version(c, 1, 5);
    if (ask_res) res_cookie = xcb_res_query_version(c, 1, 2);
    if (ask_randr) {
        xcb_generic_error_t* error = nullptr;
        auto reply = own_reply(xcb_randr_query_version_reply(c, randr_cookie, &error), &error);
        s.has_monitors =
            reply != nullptr &&
            (reply->major_version > 1 || (reply->major_version == 1 && reply->minor_version >= 5));
    }
    if (ask_res) {
        xcb_generic_error_t* error = nullptr;
        auto reply = own_reply(xcb_res_query_version_reply(c, res_cookie, &error), &error);
        s.has_client_ids =
            reply != nullptr &&
            (reply->server_major > 1 || (reply->server_major == 1 && reply->server_minor >= 2));
    }
}

bool open_connection(Shared& s, const char* display) {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(display, &screen_number);
    // xcb_connect returns an object even on failure, and that too must be disconnected.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the screen named by the display string, such as the 1 in ":0.1"; `rem` reaches 0 if
    // the server has no such screen.
    for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) {
        xcb_disconnect(c);
        return false;
    }
    s.connection = c;
    s.display = display;
    s.root = it.data->root;
    intern_atoms(c, s.atoms);
    query_extensions(c, s);
    // A connection lost during the lookups would leave atoms at None and flags at false. Closing
    // it here keeps those values from being taken for the server's real answers.
    if (xcb_connection_has_error(c)) {
        close_connection(s);
        return false;
    }
    return true;
}

}  // namespace

std::optional<XSession> lock_x_session() {
    Shared& s = shared();
    // Until it is moved into the session, the lock is local, so each early return releases the
    // mutex.
    std::unique_lock lock(s.mutex);
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        close_connection(s);
        return std::nullopt;
    }
    if (s.connection != nullptr &&
        (xcb_connection_has_error(s.connection) || s.display != display)) {
        close_connection(s);
    }
    if (s.connection == nullptr && !open_connection(s, display)) return std::nullopt;

    XSession session;
    // From here the mutex stays locked for as long as the session lives. It is not recursive: a
    // thread holding a session must not call lock_x_session() again.
    session.lock_ = std::move(lock);
    session.connection_ = s.connection;
    session.root_ = s.root;
    session.atoms_ = &s.atoms;
    session.atom_names_ = &s.atom_names;
    session.has_monitors_ = s.has_monitors;
    session.has_client_ids_ = s.has_client_ids;
    return session;
}

}  // namespace kestrava
