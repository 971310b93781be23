// App::ui: one drawn pass of the main window, step by step.
#include "main/frame_pass.h"

#include <imgui.h>

#include <chrono>

#include "engine/capture_params.h"
#include "engine/engine_queries.h"
#include "engine/settings_save.h"
#include "main/app.h"
#include "main/central_area.h"
#include "main/dialog_step.h"
#include "main/frame_panels.h"
#include "main/library_scans.h"
#include "main/pass_input.h"
#include "main/settings_overlay.h"
#include "main/shortcuts.h"
#include "main/sidebar.h"
#include "notify/notify.h"
#include "theme/accent.h"
#include "theme/palette.h"
#include "theme/settings_rows.h"
#include "theme/style.h"

namespace kestrava {

std::atomic<bool> text_focus_seen{false};

namespace {

constexpr std::chrono::milliseconds kIdlePassPeriod{300};
constexpr std::chrono::milliseconds kSaveNoticePassPeriod{250};
// While YouTube work runs (an upload, a sign-in).
constexpr std::chrono::milliseconds kYouTubePassPeriod{250};
constexpr std::chrono::milliseconds kAnimationPass{16};
constexpr std::chrono::seconds kRingRatePeriod{3};

// A changed theme or accent restyles the window from this pass on.
void follow_theme(App& app, const Settings& working) {
    if (working.theme == theme_index.load() && working.accent == accent_index.load()) return;
    theme_index = static_cast<std::size_t>(working.theme);
    accent_index = static_cast<std::size_t>(working.accent);
    apply_theme_style();
    app.window->set_background(palette_rgb(0));
}

// A changed status text (a replay saved, a capture started) brings new files into
// the library.
void watch_status(App& app, FramePass& pass, App::Clock::time_point now) {
    pass.status = app.engine->status.get();
    if (pass.status == app.last_status.first) return;
    app.last_status = {pass.status, now};
    app.rescan = true;
}

// The ring's write rate for the settings, read every 3 s; a clock that went back
// counts as no time passed.
void poll_ring_rate(App& app, App::Clock::time_point now) {
    const auto since = now - app.last_rate_poll;
    if (since <= kRingRatePeriod) return;
    app.last_rate_poll = now;
    const std::optional<double> rate = ring_byte_rate(*app.engine);
    app.ring_rate = {rate.has_value(), rate.value_or(0.0)};
}

// Coming back to the window refreshes the library.
void follow_focus(App& app) {
    const bool focused = app.window->focused();
    if (focused && !app.focused) app.rescan = true;
    app.focused = focused;
}

// One of the five pointer buttons is held in this pass.
bool pointer_held() {
    const ImGuiIO& io = ImGui::GetIO();
    for (int button = 0; button < 5; ++button) {
        if (io.MouseDown[button]) return true;
    }
    return false;
}

// Writes marked settings to config.json once no pointer button is held and no text
// field is being edited; a failed write waits for the next change.
void save_when_quiet(App& app) {
    if (!app.settings_dirty || pointer_held() || text_field_active()) return;
    app.settings_dirty = false;
    save_settings(*app.engine);
}

}  // namespace

void write_back_settings(App& app, FramePass& pass) {
    if (pass.working == pass.snapshot) return;
    sounds_enabled = pass.working.sounds;
    toasts_enabled = pass.working.toasts;
    {
        auto settings = app.engine->settings.lock();
        // The encoder check may have replaced the codec meanwhile; an edit of this
        // pass wins over it.
        if (pass.working.codec == pass.snapshot.codec) pass.working.codec = settings->codec;
        *settings = pass.working;
    }
    // The hotkey thread reads its keys from the settings again.
    app.engine->hotkey_wake->wake();
    app.settings_dirty = true;
}

void begin_frame_pass(App& app, FramePass& pass) {
    pass.text_focus_prev = text_focus_seen.exchange(text_field_active());
    app.schedule->request_pass_within(kIdlePassPeriod);
    pass.running = running_settings(*app.engine);
    pass.working = clone_settings(*app.engine->settings.lock());
    pass.snapshot = pass.working;

    follow_theme(app, pass.working);
    const App::Clock::time_point now = app.schedule->now();
    watch_status(app, pass, now);
    poll_ring_rate(app, now);
    follow_focus(app);

    start_library_scan(app, pass.working, text_field_active());
    poll_library_scan(app, pass.working);
    poll_library_thumbnails(app);
    poll_pending_open(app);
    if (app.youtube.pump()) app.schedule->request_pass_within(kYouTubePassPeriod);
    hotkey_capture_step(app, pass);
    window_shortcuts(app, pass);
    pass.params_differ =
        pass.running && capture_params(*pass.running) != capture_params(pass.working);
    pass.save_button = save_button_state(pass.status, now - app.last_status.second);
    if (pass.save_button.label != "Сохранить") {
        app.schedule->request_pass_within(kSaveNoticePassPeriod);
    }
    escape_step(app, pass);
}

void end_frame_pass(App& app, FramePass& pass) {
    write_back_settings(app, pass);
    app.engine->hotkeys_suspended = app.hotkey_capture.has_value();
    save_when_quiet(app);
    // A switch that is still moving needs the next pass soon.
    if (widgets_animating()) app.schedule->request_pass_within(kAnimationPass);
}

void App::ui() {
    if (!window->shown() || window->iconified()) return;
    FramePass pass;
    begin_frame_pass(*this, pass);
    // The settings window covers the player, which must not play on unseen.
    if (settings_page != 0) pause_player();
    if (!fullscreen) side_panel([&] { draw_sidebar(*this, pass); });
    central_panel(fullscreen, [&] { central_area(*this, pass); });
    if (settings_page != 0) settings_overlay(*this, pass);
    dialog_step(*this, pass);
    end_frame_pass(*this, pass);
}

}  // namespace kestrava
