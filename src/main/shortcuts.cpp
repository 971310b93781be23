#include "main/shortcuts.h"

#include <imgui.h>

#include <optional>

#include "engine/capture_lifecycle.h"
#include "main/app.h"
#include "main/frame_pass.h"
#include "main/hotkey_capture.h"
#include "platform/shell_open.h"

namespace kestrava {

namespace {

constexpr std::uint32_t kVkF9 = 0x78;

// Whether a hotkey on F9 fires on this press: Ctrl is held anyway, so only its Alt
// and Shift flags decide.
bool hotkey_takes_f9(std::uint32_t key, bool hotkey_alt, bool hotkey_shift, bool alt_held) {
    return key == kVkF9 && (!hotkey_alt || alt_held) && !hotkey_shift;
}

}  // namespace

bool capture_toggle_pressed(const Settings& settings, const ToggleKeys& keys, bool blocked) {
    if (blocked || !keys.ctrl || keys.shift || keys.f9 != KeyEvent::Down) return false;
    if (hotkey_takes_f9(settings.hk_key, settings.hk_alt, settings.hk_shift, keys.alt)) {
        return false;
    }
    return !hotkey_takes_f9(settings.rk_key, settings.rk_alt, settings.rk_shift, keys.alt);
}

EscapeOutcome escape_outcome(const EscapeInputs& in) {
    EscapeOutcome out;
    out.close_settings = in.settings_open && !in.blocked && !in.text_focus_prev &&
                         !in.text_focus_now && !in.popup_open && in.escape;
    if (in.fullscreen) {
        out.leave_fullscreen = !in.player_shown || (!in.source_picker_open && !in.text_focus_prev &&
                                                    !in.dialog_open && !in.popup_open && in.escape);
    }
    return out;
}

void hotkey_capture_step(App& app, FramePass& pass) {
    std::optional<App::Clock::time_point> ended = app.hotkey_capture_ended;
    run_hotkey_capture(app.hotkey_capture, app.settings_page, app.window->focused(), *app.keys,
                       pass.working, *app.schedule, ended);
    app.hotkey_capture_ended = *ended;
    pass.blocked = hotkey_capture_blocks(app.hotkey_capture.has_value(), app.hotkey_capture_ended,
                                         app.schedule->now());
}

void window_shortcuts(App& app, FramePass& pass) {
    const ImGuiIO& io = ImGui::GetIO();
    const ToggleKeys keys{io.KeyCtrl, io.KeyShift, io.KeyAlt, f9_event()};
    if (capture_toggle_pressed(pass.working, keys, pass.blocked)) toggle_capture(*app.engine);
    if (!pass.blocked && open_folder_pressed()) open_folder(pass.working.out_dir);
}

void escape_step(App& app, FramePass& pass) {
    EscapeInputs in;
    in.escape = escape_pressed();
    in.settings_open = app.settings_page != 0;
    in.fullscreen = app.fullscreen;
    in.player_shown = app.player.has_value() && app.settings_page == 0;
    in.text_focus_prev = pass.text_focus_prev;
    in.text_focus_now = text_field_active();
    in.popup_open = popup_open();
    in.blocked = pass.blocked;
    in.dialog_open = app.dialog.has_value();
    in.source_picker_open = app.source_picker.has_value();
    const EscapeOutcome out = escape_outcome(in);
    if (out.close_settings) app.settings_page = 0;
    if (out.leave_fullscreen) app.fullscreen = false;
}

}  // namespace kestrava
