// What a drawn pass reads of the keyboard through the toolkit: Escape, the F9 and
// O keys of the window's shortcuts, whether a text field is being edited and whether
// a popup is open. Each reads the current pass's input.
#pragma once

#include <cstdint>

namespace kestrava {

// A key's event in this pass.
enum class KeyEvent : std::uint8_t {
    None,
    Down,    // went down in this pass
    Repeat,  // held, and the toolkit's repeat timing fired
};

// F9's event in this pass.
KeyEvent f9_event();

// Escape went down in this pass (not a repeat).
bool escape_pressed();
// Escape went down in this pass or repeats.
bool escape_or_repeat_pressed();
// Ctrl and Shift are held and O went down in this pass; Alt does not matter.
bool open_folder_pressed();

// A text field is being edited now (read when called, not from the last pass).
bool text_field_active();
// Any popup (a combo list, a menu) is open.
bool popup_open();

}  // namespace kestrava
