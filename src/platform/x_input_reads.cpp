/*
 * Opens an X connection for the caller and takes single snapshots of the input state over it. The
 * connection and root from connect_input_display() feed the other reads, and the device id from
 * master_pointer() is the one read_buttons() expects. Each read blocks until the server answers,
 * frees reply and error itself, and returns nothing on failure.
 */
#include "platform/x_input_reads.h"

#include <xcb/xinput.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace kestrava {

std::optional<InputDisplay> connect_input_display() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return std::nullopt;
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(display, &screen_number);
    // A failed connect still returns an object that has to be disconnected.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return std::nullopt;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return std::nullopt;
    }
    return InputDisplay{c, it.data->root, display};
}

std::optional<std::uint16_t> master_pointer(xcb_connection_t* c) {
    std::optional<std::uint16_t> found;
    xcb_generic_error_t* error = nullptr;
    // XCB_NONE in place of a window asks for the pointer of this very client.
    auto* pointer = xcb_input_xi_get_client_pointer_reply(
        c, xcb_input_xi_get_client_pointer(c, XCB_NONE), &error);
    // `set` is zero while no client pointer has been chosen; the device id then means nothing.
    if (pointer && !error && pointer->set) found = pointer->deviceid;
    std::free(pointer);
    std::free(error);
    if (found) return found;
    // No client pointer chosen yet: the server then uses its first master pointer.
    error = nullptr;
    // ALL_MASTER lists master keyboards as well as master pointers, hence the type check in the
    // loop.
    auto* devices = xcb_input_xi_query_device_reply(
        c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL_MASTER), &error);
    if (devices && !error) {
        for (auto dev = xcb_input_xi_query_device_infos_iterator(devices); dev.rem;
             xcb_input_xi_device_info_next(&dev)) {
            if (dev.data->type == XCB_INPUT_DEVICE_TYPE_MASTER_POINTER) {
                found = dev.data->deviceid;
                break;
            }
        }
    }
    std::free(devices);
    std::free(error);
    return found;
}

std::optional<std::array<std::uint8_t, 32>> read_keymap(xcb_connection_t* c) {
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_query_keymap_reply(c, xcb_query_keymap(c), &error);
    std::optional<std::array<std::uint8_t, 32>> keys;
    if (reply && !error) {
        // One bit per key code, 256 in all: key code 38 is bit 6 of byte 4. The bits are copied
        // because the reply is freed below.
        keys.emplace();
        std::copy(std::begin(reply->keys), std::end(reply->keys), keys->begin());
    }
    std::free(reply);
    std::free(error);
    return keys;
}

std::optional<std::uint32_t> read_buttons(xcb_connection_t* c, xcb_window_t root,
                                          std::uint16_t pointer) {
    xcb_generic_error_t* error = nullptr;
    auto* reply =
        xcb_input_xi_query_pointer_reply(c, xcb_input_xi_query_pointer(c, root, pointer), &error);
    std::optional<std::uint32_t> buttons;
    // The first word holds buttons 0-31, which covers every button a key code names.
    if (reply && !error && xcb_input_xi_query_pointer_buttons_length(reply) > 0) {
        // Buttons 1 and 3 held give 0b1010 = 10; bit 0 belongs to no real button.
        buttons = xcb_input_xi_query_pointer_buttons(reply)[0];
    }
    std::free(reply);
    std::free(error);
    return buttons;
}

}  // namespace kestrava
