// Destroys the X window given (hex or decimal id) from a connection of its own, as a
// window manager or another client may do to a window behind its owner's back.
#include <xcb/xcb.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) return 1;
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_destroy_window_checked(connection, window));
    const int code = error == nullptr ? 0 : 1;
    std::free(error);
    xcb_disconnect(connection);
    return code;
}
