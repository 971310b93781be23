/*
 * Reads the toolkit's key state once per pass into a plain struct, which the page then acts on.
 * One-shot actions fire once per physical press, while seeking, speed and volume fire again for as
 * long as the key is held.
 */
#include "player/player_keys.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

namespace kestrava {
namespace {

// Held keys that repeat count as presses; the toolkit's repeat delay and rate
// decide when a repeat comes.
bool pressed(int key) { return ImGui::IsKeyPressed(key, false); }
bool pressed_or_repeated(int key) { return ImGui::IsKeyPressed(key, true); }

}  // namespace

PlayerKeys read_player_keys() {
    const bool ctrl = ImGui::GetIO().KeyCtrl;
    PlayerKeys keys;
    keys.cut = pressed(GLFW_KEY_X);
    keys.mute = pressed(GLFW_KEY_M);
    keys.undo = ctrl && pressed(GLFW_KEY_Z);
    keys.save = ctrl && pressed(GLFW_KEY_S);
    keys.full_window = pressed(GLFW_KEY_F);
    keys.back = pressed_or_repeated(GLFW_KEY_LEFT);
    keys.forward = pressed_or_repeated(GLFW_KEY_RIGHT);
    keys.faster = pressed_or_repeated(GLFW_KEY_RIGHT_BRACKET);
    keys.slower = pressed_or_repeated(GLFW_KEY_LEFT_BRACKET);
    const bool up = pressed_or_repeated(GLFW_KEY_UP);
    const bool down = pressed_or_repeated(GLFW_KEY_DOWN);
    // Up alone gives 1 and down alone -1; both in one pass cancel to 0, which the page takes as no
    // change.
    keys.volume_step = static_cast<std::int8_t>((up ? 1 : 0) - (down ? 1 : 0));
    return keys;
}

bool space_pressed() { return pressed(GLFW_KEY_SPACE); }

}  // namespace kestrava
