// The keys and mouse buttons held, as a reading of the server's state or as a run of
// press and release events builds it, and whether a virtual-key code is among them.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>

namespace kestrava {

struct HeldInputs {
    std::bitset<256> keys;      // by X keycode (evdev code + 8)
    std::uint32_t buttons = 0;  // bit n: X button n

    // Code 0 and codes that name neither a key nor a button are never down.
    bool is_down(std::uint32_t vk) const;

    bool operator==(const HeldInputs&) const = default;
};

// The held set of a QueryKeymap answer (one bit per keycode) and a button mask.
HeldInputs held_from_keymap(std::span<const std::uint8_t, 32> keymap, std::uint32_t buttons);

// One change of the held set, in the order the server reported it.
struct InputEvent {
    enum class Kind : std::uint8_t {
        KeyPress,
        KeyRelease,
        ButtonPress,
        ButtonRelease,
        // Events may have been lost (a new connection, a device or mapping change):
        // the held set is replaced by a fresh reading.
        Reread,
    };
    Kind kind = Kind::Reread;
    std::uint32_t detail = 0;  // the keycode or button of a press or release
    HeldInputs reading;        // Reread: the fresh reading

    static InputEvent key(bool press, std::uint32_t keycode) {
        return {press ? Kind::KeyPress : Kind::KeyRelease, keycode, {}};
    }
    static InputEvent button(bool press, std::uint32_t number) {
        return {press ? Kind::ButtonPress : Kind::ButtonRelease, number, {}};
    }
    static InputEvent reread(const HeldInputs& reading) { return {Kind::Reread, 0, reading}; }
};

// Applies one event; keycodes and buttons out of range change nothing.
void apply_input(HeldInputs& held, const InputEvent& event);

}  // namespace kestrava
