// Whether a key or mouse button, named by its Windows virtual-key code as the
// settings store it, is held now. Keys are found by physical position (so the
// keyboard layout does not matter) and read with QueryKeymap; mouse buttons through
// XInput 2. Each KeyState has an X connection of its own, opened at first use and
// reopened after an error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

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

   private:
    bool connect();
    void drop();

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::string display_;
    bool has_xinput_ = false;
    std::uint16_t pointer_ = 0;  // the client pointer device
};

}  // namespace kestrava
