// The player page's keys of one pass, read from the toolkit's key events by key
// position (GLFW key codes), so they work in any keyboard layout.
#pragma once

#include <cstdint>

namespace kestrava {

struct PlayerKeys {
    bool cut = false;
    bool mute = false;
    bool undo = false;
    bool save = false;
    bool full_window = false;
    bool back = false;
    bool forward = false;
    bool faster = false;
    bool slower = false;
    std::int8_t volume_step = 0;
};

PlayerKeys read_player_keys();
bool space_pressed();

}  // namespace kestrava
