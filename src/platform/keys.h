// Virtual-key codes, as the settings store them, by physical key position (so the
// keyboard layout does not matter) and mouse button; and KeyState, which asks the
// server whether one is held now: keys with QueryKeymap, mouse buttons through
// XInput 2. The hotkeys read keys this way only on servers without raw events. Each
// KeyState has an X connection of its own, opened at first use and reopened after an
// error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/held_inputs.h"

struct xcb_connection_t;

namespace kestrava {

// The evdev key codes (X keycode = code + 8) a virtual-key code stands for: two for
// the modifiers that mean either side, none for unknown codes and mouse buttons.
std::span<const std::uint16_t> evdev_codes_for_key(std::uint32_t vk);

// The X button of a mouse virtual-key code (1, 2, 4, 5, 6), else none.
std::optional<unsigned> x_button_for_key(std::uint32_t vk);

class KeyState {
   public:
    KeyState() = default;
    ~KeyState();
    KeyState(const KeyState&) = delete;
    KeyState& operator=(const KeyState&) = delete;

    // Code 0, unknown codes, no display and a broken connection are never down.
    bool is_down(std::uint32_t vk);

    // From begin_poll() to end_poll() the keyboard and the mouse buttons are each read
    // once, at the first question about them, and later questions use that reading: a
    // poll of several combinations costs at most two round trips, not one per key.
    // Outside a poll every question reads afresh.
    void begin_poll();
    void end_poll();

   private:
    bool connect();
    void drop();
    bool in_poll_ = false;
    std::optional<std::optional<HeldInputs>> polled_keymap_;
    std::optional<std::optional<std::uint32_t>> polled_buttons_;

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::string display_;
    bool has_xinput_ = false;
    std::uint16_t pointer_ = 0;  // the client pointer device
};

}  // namespace kestrava
