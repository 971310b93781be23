// The main window's own keys: the hotkey capture's poll, Ctrl+F9 (stop or start
// the capture), Ctrl+Shift+O (open the media folder) and Escape (close the
// settings window, leave the full-window player).
#pragma once

#include "engine/settings.h"
#include "main/pass_input.h"

namespace kestrava {

struct App;
struct FramePass;

// The modifiers held and F9's event in a pass.
struct ToggleKeys {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    KeyEvent f9 = KeyEvent::None;
};

// Ctrl+F9 (Alt allowed, Shift not) went down, the window's shortcuts are not blocked,
// and neither the save-replay nor the recording hotkey of `settings` takes this press
// (an F9 hotkey whose Alt matches and which has no Shift).
bool capture_toggle_pressed(const Settings& settings, const ToggleKeys& keys, bool blocked);

// What Escape and the full-window rule decide in a pass.
struct EscapeInputs {
    bool escape = false;           // Escape went down (not a repeat)
    bool settings_open = false;    // a settings page is open
    bool fullscreen = false;       // the player fills the window
    bool player_shown = false;     // a player page is open and no settings page
    bool text_focus_prev = false;  // a text field was edited at the previous pass's start
    bool text_focus_now = false;   // a text field is edited now
    bool popup_open = false;
    bool blocked = false;  // a hotkey capture runs or ended < 300 ms ago
    bool source_picker_open = false;
    bool dialog_open = false;
};

struct EscapeOutcome {
    bool close_settings = false;
    bool leave_fullscreen = false;
};

EscapeOutcome escape_outcome(const EscapeInputs& in);

// The hotkey capture of a pass; sets pass.blocked for the shortcuts and Escape.
void hotkey_capture_step(App& app, FramePass& pass);
// Ctrl+F9 and Ctrl+Shift+O.
void window_shortcuts(App& app, FramePass& pass);
// Escape and the full-window player.
void escape_step(App& app, FramePass& pass);

}  // namespace kestrava
