// The locals of one drawn pass of the main window: the settings as the pass found
// them and as its controls edit them, the status text, and the flags that the
// steps of the pass hand to each other. App::ui fills it step by step; the sidebar,
// the shortcuts and the dialog step read and edit it. Also the pass's own steps
// before and after its panels.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "engine/settings.h"
#include "main/save_button.h"

namespace kestrava {

struct FramePass {
    // What the live capture was started with; none without a live capture.
    std::optional<Settings> running;
    // A copy of the engine's settings taken at the start of the pass; every control
    // of the pass edits it, and it is written back at the end when it changed.
    Settings working;
    // The working copy as taken; never edited.
    Settings snapshot;
    // The engine's status text, copied once per pass.
    std::string status;
    // A text field was being edited at the start of the previous drawn pass.
    bool text_focus_prev = false;
    // A live capture exists and its capture parameters differ from the working copy's.
    bool params_differ = false;
    // Restart the capture at the end of the pass (a source choice changed it).
    bool restart_after = false;
    // The window's own shortcuts are off: a hotkey capture runs or ended < 300 ms ago.
    bool blocked = false;
    // The save button's label and colour.
    SaveButtonState save_button;
};

struct App;

// Whether a text field was being edited at the start of the last drawn pass.
extern std::atomic<bool> text_focus_seen;

// The steps of a drawn pass before its panels: the settings copies, the theme, the
// status, ring-rate and focus watches, the open-file probe, the hotkey capture and
// the window's shortcuts, the save button's state and Escape.
void begin_frame_pass(App& app, FramePass& pass);
// The steps after the panels and overlays: the write-back, the engine's hotkeys
// paused while a hotkey capture runs, and the save at a quiet moment.
void end_frame_pass(App& app, FramePass& pass);

// The end of a pass: a working copy that differs from the snapshot reaches the
// notification switches and the engine (keeping a codec the engine replaced
// meanwhile unless this pass edited it) and marks the settings for saving.
void write_back_settings(App& app, FramePass& pass);

}  // namespace kestrava
