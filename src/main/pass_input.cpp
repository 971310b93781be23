/*
 * Answers keyboard and focus questions from the toolkit's state for the current pass and stores
 * nothing itself. F9 and O share a helper that tells a first press from a repeat, while Escape has
 * one function for each reading.
 */
#include "main/pass_input.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace kestrava {

namespace {

// Key indices are GLFW's key codes (the GLFW backend's key map).
KeyEvent key_event(int key) {
    // Asked first because the repeating query is also true on the first press, which would then be
    // reported as Repeat.
    if (ImGui::IsKeyPressed(key, false)) return KeyEvent::Down;
    if (ImGui::IsKeyPressed(key, true)) return KeyEvent::Repeat;
    return KeyEvent::None;
}

}  // namespace

KeyEvent f9_event() { return key_event(GLFW_KEY_F9); }

bool escape_pressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

bool escape_or_repeat_pressed() {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true);
}

bool open_folder_pressed() {
    const ImGuiIO& io = ImGui::GetIO();
    return io.KeyCtrl && io.KeyShift && key_event(GLFW_KEY_O) == KeyEvent::Down;
}

bool text_field_active() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // Without the zero test, no active item would match a text state whose ID is still 0.
    return g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
}

bool popup_open() { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup); }

}  // namespace kestrava
