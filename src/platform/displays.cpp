/*
 * Reads monitor and window geometry over the shared X connection, each public call running its
 * work inside query_x. Monitors come from RandR when the session has it, with the root window as
 * the fallback. Monitor names arrive as atoms and are kept in the session's name table, so later
 * listings ask only for new ones.
 */
#include "platform/displays.h"

#include <xcb/randr.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/x_connection.h"

namespace kestrava {

namespace {

std::vector<DisplayOutput> randr_monitors(const XSession& x) {
    xcb_connection_t* c = x.connection();
    xcb_generic_error_t* error = nullptr;
    auto reply = own_reply(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, x.root(), 1), &error), &error);
    if (!reply) return {};

    // The entries are copied out of the reply, since they are walked twice: once to ask for names,
    // once to build the result in server order.
    std::vector<xcb_randr_monitor_info_t> infos;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        infos.push_back(*it.data);
    }
    // Names not seen before are asked for all at once.
    auto& known = x.atom_names();
    // Sending every request before waiting for an answer costs about one round trip instead of one
    // per name.
    std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> asked;
    for (const auto& info : infos) {
        if (!known.contains(info.name))
            asked.emplace_back(info.name, xcb_get_atom_name(c, info.name));
    }
    for (const auto& [atom, cookie] : asked) {
        xcb_generic_error_t* name_error = nullptr;
        auto name = own_reply(xcb_get_atom_name_reply(c, cookie, &name_error), &name_error);
        // A failed name is not stored, so the next listing asks for it again.
        if (!name) continue;
        known[atom] =
            std::string(xcb_get_atom_name_name(name.get()),
                        static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
    }

    std::vector<DisplayOutput> out;
    for (const auto& info : infos) {
        auto it = known.find(info.name);
        if (it == known.end()) continue;  // a monitor whose name cannot be read is left out
        out.push_back(DisplayOutput{it->second, info.x, info.y, info.width, info.height});
    }
    return out;
}

std::vector<DisplayOutput> root_screen(const XSession& x) {
    xcb_connection_t* c = x.connection();
    xcb_generic_error_t* error = nullptr;
    auto geometry =
        own_reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, x.root()), &error), &error);
    if (!geometry) return {};
    return {DisplayOutput{"screen", 0, 0, geometry->width, geometry->height}};
}

// Size and position need two requests, because a window's own geometry is relative to its parent.
// Translating its point 0,0 to the root gives the position on the desktop.
std::optional<RootRect> root_rect(const XSession& x, std::uint32_t window) {
    xcb_connection_t* c = x.connection();
    auto geometry_cookie = xcb_get_geometry(c, window);
    auto translate_cookie = xcb_translate_coordinates(c, window, x.root(), 0, 0);
    xcb_generic_error_t* error = nullptr;
    auto geometry = own_reply(xcb_get_geometry_reply(c, geometry_cookie, &error), &error);
    auto translated =
        own_reply(xcb_translate_coordinates_reply(c, translate_cookie, &error), &error);
    // Checked only after both replies are collected, so neither is left waiting on the connection.
    // A window that vanished between the requests gives nothing.
    if (!geometry || !translated) return std::nullopt;
    return RootRect{translated->dst_x, translated->dst_y, geometry->width, geometry->height};
}

}  // namespace

std::vector<DisplayOutput> list_display_outputs() {
    return query_x([](const XSession& x) {
               std::vector<DisplayOutput> out;
               if (x.has_monitors()) out = randr_monitors(x);
               // Also covers a RandR query that failed or whose monitor names were all unreadable.
               if (out.empty()) out = root_screen(x);
               return out;
           })
        .value_or(std::vector<DisplayOutput>{});
}

std::optional<RootRect> window_root_rect(std::uint32_t window) {
    // The inner optional means no such window, the outer one no result from query_x; both become
    // nothing.
    return query_x([&](const XSession& x) { return root_rect(x, window); }).value_or(std::nullopt);
}

}  // namespace kestrava
