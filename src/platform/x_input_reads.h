// Reads of the input state over an xcb connection of the caller's own: the connection
// to $DISPLAY with its root window, the master pointer whose buttons count, the keys
// pressed (QueryKeymap) and the buttons held (XInput 2).
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrava {

struct InputDisplay {
    xcb_connection_t* connection = nullptr;  // the caller disconnects it
    xcb_window_t root = 0;
    std::string name;  // $DISPLAY as it was when connecting
};

// Connects to $DISPLAY; nothing when it is unset or cannot be reached.
std::optional<InputDisplay> connect_input_display();

// The client pointer, else the first master pointer; nothing without one. XInput 2's
// version must have been asked for on the connection.
std::optional<std::uint16_t> master_pointer(xcb_connection_t* c);

// The pressed-key bits of QueryKeymap; nothing when they could not be read.
std::optional<std::array<std::uint8_t, 32>> read_keymap(xcb_connection_t* c);

// The button mask (bit n: button n, for buttons 0-31) of a master pointer; nothing when
// it could not be read.
std::optional<std::uint32_t> read_buttons(xcb_connection_t* c, xcb_window_t root,
                                          std::uint16_t pointer);

}  // namespace kestrava
