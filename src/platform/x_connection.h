// The program's shared X connection for desktop queries (monitors, windows): opened
// on first use, reopened after a connection error or when $DISPLAY changes, used
// under a mutex. The atoms and extension versions are looked up once per connection.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace kestrava {

struct XAtoms {
    xcb_atom_t utf8_string = XCB_ATOM_NONE;
    xcb_atom_t wm_state = XCB_ATOM_NONE;
    xcb_atom_t net_client_list_stacking = XCB_ATOM_NONE;
    xcb_atom_t net_current_desktop = XCB_ATOM_NONE;
    xcb_atom_t net_active_window = XCB_ATOM_NONE;
    xcb_atom_t net_wm_name = XCB_ATOM_NONE;
    xcb_atom_t net_wm_pid = XCB_ATOM_NONE;
    xcb_atom_t net_wm_desktop = XCB_ATOM_NONE;
    xcb_atom_t net_wm_state = XCB_ATOM_NONE;
    xcb_atom_t net_wm_state_hidden = XCB_ATOM_NONE;
    xcb_atom_t net_wm_state_skip_taskbar = XCB_ATOM_NONE;
    xcb_atom_t net_wm_window_type = XCB_ATOM_NONE;
    xcb_atom_t type_desktop = XCB_ATOM_NONE;
    xcb_atom_t type_dock = XCB_ATOM_NONE;
    xcb_atom_t type_utility = XCB_ATOM_NONE;
    xcb_atom_t type_toolbar = XCB_ATOM_NONE;
    xcb_atom_t type_menu = XCB_ATOM_NONE;
    xcb_atom_t type_splash = XCB_ATOM_NONE;
    xcb_atom_t type_notification = XCB_ATOM_NONE;
};

// Exclusive use of the shared connection while it lives. Every reply must be read
// with its error pointer; the connection stays valid only while this object lives.
class XSession {
   public:
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }
    const XAtoms& atoms() const { return *atoms_; }
    // RandR 1.5 or later: GetMonitors is available.
    bool has_monitors() const { return has_monitors_; }
    // X-Resource 1.2 or later: QueryClientIds is available.
    bool has_client_ids() const { return has_client_ids_; }
    // Names of atoms already asked for on this connection (an atom keeps its name for
    // the life of the server).
    std::unordered_map<xcb_atom_t, std::string>& atom_names() const { return *atom_names_; }

   private:
    friend std::optional<XSession> lock_x_session();
    std::unique_lock<std::mutex> lock_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    const XAtoms* atoms_ = nullptr;
    std::unordered_map<xcb_atom_t, std::string>* atom_names_ = nullptr;
    bool has_monitors_ = false;
    bool has_client_ids_ = false;
};

struct XFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XReply = std::unique_ptr<T, XFree>;

// Owns a reply and drops the error the reply call stored through `error`:
//   xcb_generic_error_t* e = nullptr;
//   auto r = own_reply(xcb_get_geometry_reply(c, cookie, &e), &e);
template <typename T>
XReply<T> own_reply(T* reply, xcb_generic_error_t** error) {
    std::free(*error);
    *error = nullptr;
    return XReply<T>(reply);
}

// Locks the shared connection, opening it when needed. Nothing when $DISPLAY is unset
// or the server cannot be reached.
std::optional<XSession> lock_x_session();

// Runs `query(const XSession&)` on the shared connection. A connection found broken
// during the query (the server went away since its last use) is replaced and the query
// runs once more. Nothing without a working connection.
template <typename Query>
auto query_x(Query&& query) -> std::optional<decltype(query(std::declval<const XSession&>()))> {
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<XSession> x = lock_x_session();
        if (!x) return std::nullopt;
        auto result = query(*x);
        if (!xcb_connection_has_error(x->connection())) return result;
    }
    return std::nullopt;
}

}  // namespace kestrava
