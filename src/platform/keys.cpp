/*
 * Answers whether a virtual key is held by asking the X server. is_down() first maps the code to
 * evdev keys or an X button, then connects if needed, reads the keymap or the pointer's buttons
 * into a HeldInputs and lets that decide. Between begin_poll() and end_poll() the first reading of
 * each kind is kept and shared by later questions. The connection outlives a poll and is replaced
 * after an error or when $DISPLAY changes.
 */
#include "platform/keys.h"

#include <linux/input-event-codes.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <array>
#include <cstdlib>
#include <utility>

#include "platform/held_inputs.h"
#include "platform/x_input_reads.h"

namespace kestrava {

namespace {

struct KeyEntry {
    std::uint32_t vk;
    std::array<std::uint16_t, 2> codes;
    std::uint8_t count;
};

constexpr KeyEntry one(std::uint32_t vk, std::uint16_t code) { return {vk, {code, 0}, 1}; }
constexpr KeyEntry two(std::uint32_t vk, std::uint16_t a, std::uint16_t b) {
    return {vk, {a, b}, 2};
}

constexpr std::array kKeys = {
    // Modifiers: the plain codes mean either side.
    two(0x10, KEY_LEFTSHIFT, KEY_RIGHTSHIFT), two(0x11, KEY_LEFTCTRL, KEY_RIGHTCTRL),
    two(0x12, KEY_LEFTALT, KEY_RIGHTALT), one(0xA0, KEY_LEFTSHIFT), one(0xA1, KEY_RIGHTSHIFT),
    one(0xA2, KEY_LEFTCTRL), one(0xA3, KEY_RIGHTCTRL), one(0xA4, KEY_LEFTALT),
    one(0xA5, KEY_RIGHTALT),
    // Function keys.
    one(0x70, KEY_F1), one(0x71, KEY_F2), one(0x72, KEY_F3), one(0x73, KEY_F4), one(0x74, KEY_F5),
    one(0x75, KEY_F6), one(0x76, KEY_F7), one(0x77, KEY_F8), one(0x78, KEY_F9), one(0x79, KEY_F10),
    one(0x7A, KEY_F11), one(0x7B, KEY_F12),
    // Named keys.
    one(0x08, KEY_BACKSPACE), one(0x09, KEY_TAB), one(0x0D, KEY_ENTER), one(0x13, KEY_PAUSE),
    one(0x14, KEY_CAPSLOCK), one(0x1B, KEY_ESC), one(0x20, KEY_SPACE), one(0x21, KEY_PAGEUP),
    one(0x22, KEY_PAGEDOWN), one(0x23, KEY_END), one(0x24, KEY_HOME), one(0x25, KEY_LEFT),
    one(0x26, KEY_UP), one(0x27, KEY_RIGHT), one(0x28, KEY_DOWN), one(0x2D, KEY_INSERT),
    one(0x2E, KEY_DELETE), one(0x91, KEY_SCROLLLOCK), one(0xC0, KEY_GRAVE),
    // Digits.
    one(0x30, KEY_0), one(0x31, KEY_1), one(0x32, KEY_2), one(0x33, KEY_3), one(0x34, KEY_4),
    one(0x35, KEY_5), one(0x36, KEY_6), one(0x37, KEY_7), one(0x38, KEY_8), one(0x39, KEY_9),
    // Letters.
    one(0x41, KEY_A), one(0x42, KEY_B), one(0x43, KEY_C), one(0x44, KEY_D), one(0x45, KEY_E),
    one(0x46, KEY_F), one(0x47, KEY_G), one(0x48, KEY_H), one(0x49, KEY_I), one(0x4A, KEY_J),
    one(0x4B, KEY_K), one(0x4C, KEY_L), one(0x4D, KEY_M), one(0x4E, KEY_N), one(0x4F, KEY_O),
    one(0x50, KEY_P), one(0x51, KEY_Q), one(0x52, KEY_R), one(0x53, KEY_S), one(0x54, KEY_T),
    one(0x55, KEY_U), one(0x56, KEY_V), one(0x57, KEY_W), one(0x58, KEY_X), one(0x59, KEY_Y),
    one(0x5A, KEY_Z)};

}  // namespace

// The returned span points into the static table, so it stays valid for the whole run: 0x10 gives
// two codes, 0xA0 one, an unknown code an empty span.
std::span<const std::uint16_t> evdev_codes_for_key(std::uint32_t vk) {
    for (const KeyEntry& entry : kKeys) {
        if (entry.vk == vk) return {entry.codes.data(), entry.count};
    }
    return {};
}

// X numbers the middle button 2 and the right one 3, and uses 4 to 7 for scrolling, so the side
// buttons are 8 and 9.
std::optional<unsigned> x_button_for_key(std::uint32_t vk) {
    switch (vk) {
        case 0x01:
            return 1;
        case 0x02:
            return 3;
        case 0x04:
            return 2;
        case 0x05:
            return 8;
        case 0x06:
            return 9;
        default:
            return std::nullopt;
    }
}

KeyState::~KeyState() { drop(); }

void KeyState::drop() {
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    has_xinput_ = false;
}

bool KeyState::connect() {
    const char* display = std::getenv("DISPLAY");
    const std::string wanted = display ? display : "";
    // An unset $DISPLAY compares as an empty name. Going from :0 to :1 drops a working connection,
    // so the answers follow the display in force.
    if (connection_ && (xcb_connection_has_error(connection_) || wanted != display_)) drop();
    if (connection_) return true;
    std::optional<InputDisplay> opened = connect_input_display();
    if (!opened) return false;
    xcb_connection_t* c = opened->connection;
    connection_ = c;
    root_ = opened->root;
    display_ = std::move(opened->name);

    // XInput 2 for the mouse buttons core events cannot see.
    xcb_generic_error_t* error = nullptr;
    auto* version =
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 0), &error);
    // Failure here still leaves a usable connection: keys can be read, and has_xinput_ staying
    // false makes mouse buttons report as up.
    if (version && !error && version->major_version >= 2) {
        if (const auto pointer = master_pointer(c)) {
            pointer_ = *pointer;
            has_xinput_ = true;
        }
    }
    std::free(version);
    std::free(error);
    return true;
}

bool KeyState::is_down(std::uint32_t vk) {
    if (vk == 0) return false;
    const auto button = x_button_for_key(vk);
    // Codes that can have no answer leave before connect(), so they open no connection.
    if (!button && evdev_codes_for_key(vk).empty()) return false;
    if (!connect()) return false;
    HeldInputs held;
    if (button) {
        if (!has_xinput_) return false;
        std::optional<std::uint32_t> buttons;
        if (in_poll_ && polled_buttons_) {
            buttons = *polled_buttons_;
        } else {
            buttons = read_buttons(connection_, root_, pointer_);
            // A failed reading is stored as well: the outer optional says it was tried, the empty
            // inner one that it gave nothing, so the poll does not ask again.
            if (in_poll_) polled_buttons_ = buttons;
        }
        held.buttons = buttons.value_or(0);
    } else {
        // Within a poll the reading is kept as the held set, so each later question
        // is a bit test.
        std::optional<HeldInputs> keys;
        if (in_poll_ && polled_keymap_) {
            keys = *polled_keymap_;
        } else {
            if (const auto keymap = read_keymap(connection_)) keys = held_from_keymap(*keymap, 0);
            if (in_poll_) polled_keymap_ = keys;
        }
        if (keys) held = *keys;
    }
    // held is a copy, so a broken connection can be dropped before the answer is given; the next
    // call that reaches connect() opens a new one.
    if (xcb_connection_has_error(connection_)) drop();
    return held.is_down(vk);
}

// Clearing the outer optionals marks both kinds as not yet read, so nothing carries over from an
// earlier poll.
void KeyState::begin_poll() {
    in_poll_ = true;
    polled_keymap_.reset();
    polled_buttons_.reset();
}

void KeyState::end_poll() {
    in_poll_ = false;
    polled_keymap_.reset();
    polled_buttons_.reset();
}

}  // namespace kestrava
