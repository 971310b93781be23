// The main window's own keys: the hotkey capture's poll, Ctrl+F9 (stop or start
// the capture), Ctrl+Shift+O (open the media folder) and Escape (close the
// settings window, leave the full-window player).
#pragma once

namespace kestrava {

struct App;
struct FramePass;

// The hotkey capture of a pass; sets pass.blocked for the shortcuts and Escape.
void hotkey_capture_step(App& app, FramePass& pass);
// Ctrl+F9 and Ctrl+Shift+O.
void window_shortcuts(App& app, FramePass& pass);
// Escape and the full-window player.
void escape_step(App& app, FramePass& pass);

}  // namespace kestrava
