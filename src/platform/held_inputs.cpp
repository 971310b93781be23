/*
 * Turns a full keymap reading, then single events applied in order, into a set of held keys and
 * buttons, and looks virtual-key codes up in it. Keys are stored by X keycode, so is_down does the
 * translating.
 */
#include "platform/held_inputs.h"

#include "platform/keys.h"

namespace kestrava {

bool HeldInputs::is_down(std::uint32_t vk) const {
    if (vk == 0) return false;
    // A code that names a mouse button is settled by the button mask alone, never by the key bits.
    if (const auto button = x_button_for_key(vk))
        return *button < 32 && ((buttons >> *button) & 1u);
    for (const std::uint16_t code : evdev_codes_for_key(vk)) {
        // evdev code 30 becomes keycode 38, the bit held_from_keymap takes from byte 4, bit 6.
        const unsigned keycode = code + 8u;
        if (keycode < keys.size() && keys.test(keycode)) return true;
    }
    return false;
}

HeldInputs held_from_keymap(std::span<const std::uint8_t, 32> keymap, std::uint32_t buttons) {
    HeldInputs held;
    for (unsigned keycode = 0; keycode < held.keys.size(); ++keycode) {
        if ((keymap[keycode / 8] >> (keycode % 8)) & 1u) held.keys.set(keycode);
    }
    held.buttons = buttons;
    return held;
}

void apply_input(HeldInputs& held, const InputEvent& event) {
    switch (event.kind) {
        case InputEvent::Kind::KeyPress:
        case InputEvent::Kind::KeyRelease:
            if (event.detail < held.keys.size()) {
                held.keys.set(event.detail, event.kind == InputEvent::Kind::KeyPress);
            }
            break;
        case InputEvent::Kind::ButtonPress:
        case InputEvent::Kind::ButtonRelease:
            // Shifting a 32-bit value by 32 or more is undefined.
            if (event.detail < 32) {
                const std::uint32_t bit = 1u << event.detail;
                if (event.kind == InputEvent::Kind::ButtonPress) {
                    held.buttons |= bit;
                } else {
                    held.buttons &= ~bit;
                }
            }
            break;
        case InputEvent::Kind::Reread:
            held = event.reading;
            break;
    }
}

}  // namespace kestrava
