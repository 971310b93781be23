// A drawn pass of the main window in the frame driver, with a fake window and a
// clock the test moves: what it does while hidden, the theme, the status, ring-rate
// and focus watches, the save button's repaint, the write-back of the working copy
// and the save at a quiet moment.
#include "main/frame_pass.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_status.h"
#include "main/app.h"
#include "main/pass_input.h"
#include "notify/notify.h"
#include "program/app_fixture.h"
#include "theme/accent.h"
#include "theme/palette.h"
#include "theme/style.h"
#include "ui/frame_driver.h"

namespace kestrava::test {
namespace {

using namespace std::chrono_literals;

// Runs the app's passes against a fake window and a movable clock. A test sets the app, the
// window, the engine's settings or `now`, runs a pass and reads back the app's fields, the
// window's recorded backgrounds, the drawn colours and the requested delay. `pass()` goes through
// the whole of `app.ui()`, `pass_editing()` runs just the begin and end steps around an edit, and
// two tests call `write_back_settings` and `app.logic()` directly. Flags such as `toasts_enabled`
// are put back around each test, so one test's switches do not reach the next.
struct FramePassTest : AppFixture {
    FrameDriver driver;

    void SetUp() override {
        AppFixture::SetUp();
        window.is_shown = true;
        // SavesOnlyOnceNoTextFieldIsEdited expects a pass to raise this flag, so it must start
        // lowered whatever ran before.
        text_focus_seen = false;
    }
    void TearDown() override {
        // The write-back cases and the failed save switch these off; they go back on before the
        // base fixture is torn down.
        toasts_enabled = true;
        sounds_enabled = true;
        AppFixture::TearDown();
    }

    // One drawn pass as the window loop runs it.
    void pass() {
        schedule.begin_pass();
        driver.frame_raw([&] { app.ui(); });
    }
    // The pass's own steps around an edit of its working copy, as a page would make it.
    void pass_editing(const std::function<void(Settings&)>& edit) {
        // The edit has to sit between the two steps: the first fills `locals.working` from the
        // engine, the second compares it with the snapshot, writes it back and may save. An edit
        // made before the first step would be overwritten.
        schedule.begin_pass();
        driver.frame_raw([&] {
            FramePass locals;
            begin_frame_pass(app, locals);
            edit(locals.working);
            end_frame_pass(app, locals);
        });
    }
    // The error-code overload keeps a missing file from throwing; it gives nullopt, which differs
    // from the time of a written file.
    std::optional<fs::file_time_type> config_time() const {
        std::error_code error;
        const auto time = fs::last_write_time(scratch / "config.json", error);
        if (error) return std::nullopt;
        return time;
    }
};

TEST_F(FramePassTest, HiddenOrMinimisedDrawsAndRequestsNothing) {
    struct Case {
        const char* name;
        bool shown, iconified;
    };
    // The minimised case keeps `shown` true, so `iconified` alone must be enough to stop the pass.
    const Case cases[] = {{"hidden", false, false}, {"minimised", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.is_shown = c.shown;
        window.is_iconified = c.iconified;
        // A drawn pass would leave a trace in each of these: the new status would be recorded and
        // set `rescan`, and the dirty settings would be written to config.json.
        app.rescan = false;
        app.focused = false;
        app.settings_dirty = true;
        set_status(*app.engine, std::string("Сохранено: ") + c.name);
        pass();
        EXPECT_EQ(requested_delay(), std::nullopt);
        EXPECT_TRUE(driver.all_items().empty());
        EXPECT_TRUE(driver.drawn().empty());
        EXPECT_FALSE(app.rescan);
        EXPECT_FALSE(app.focused);
        EXPECT_TRUE(app.last_status.first.empty());
        EXPECT_FALSE(config_written());
    }
    // No pass above saved, so the flag raised by hand is lowered by hand, and the test does not
    // end with settings marked unsaved.
    app.settings_dirty = false;
}

TEST_F(FramePassTest, ThemeAndAccentFollowTheSettings) {
    struct Case {
        const char* name;
        std::uint64_t theme, accent;
        std::vector<std::uint32_t> backgrounds;  // set in this pass
    };
    // The stored index is kept; the palette and accent rows are clamped when read.
    const Case cases[] = {
        {"0 to 3", 3, 0, {0x08090a}},
        {"3 to 7 paints row 3 again", 7, 0, {0x08090a}},
        {"accent 9", 7, 9, {0x08090a}},
        {"back to 0", 0, 9, {0x1a1a1c}},
    };
    // The cases build on each other, so their order matters: each starts from the theme and accent
    // the one before left. Going from 3 to 7 paints the same background again because the stored
    // index changed, and the accent 9 case sets the background too although its theme stays 7.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The enclosing block releases the lock before `pass()`, which has to read the same
            // settings.
            auto settings = app.engine->settings.lock();
            settings->theme = c.theme;
            settings->accent = c.accent;
        }
        // A colour the theme never uses tells whether the style was built again.
        ImGui::GetStyle().Colors[ImGuiCol_Header] = ImVec4(1, 0, 1, 1);
        // Emptied so that the list holds just the colours set by the next pass.
        window.backgrounds.clear();
        pass();
        EXPECT_EQ(theme_index.load(), c.theme);
        EXPECT_EQ(accent_index.load(), c.accent);
        EXPECT_EQ(window.backgrounds, c.backgrounds);
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_Header]),
                  to_imgui(accent_at(c.accent).color));
        EXPECT_EQ(driver.drawn().colour_at(ImVec2(900, 400)),
                  color_from_rgb(palette_at(c.theme).colors[0]));

        // The next pass with the same settings changes nothing.
        ImGui::GetStyle().Colors[ImGuiCol_Header] = ImVec4(1, 0, 1, 1);
        // The list is not emptied this time, so one more background call would make it two entries
        // long, and a rebuilt style would overwrite the magenta marker.
        pass();
        EXPECT_EQ(window.backgrounds, c.backgrounds);
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_Header]),
                  IM_COL32(255, 0, 255, 255));
    }
}

TEST_F(FramePassTest, StatusChangeSetsRescanAndItsTime) {
    // With the focus already held, the focus watch cannot set `rescan`, which leaves the status as
    // its one possible cause here.
    app.focused = true;
    app.rescan = false;
    pass();
    EXPECT_FALSE(app.rescan) << "the empty status is the one already seen";

    now += 5s;
    set_status(*app.engine, "Сохранено: 12 с");
    pass();
    EXPECT_TRUE(app.rescan);
    EXPECT_EQ(app.last_status.first, "Сохранено: 12 с");
    EXPECT_EQ(app.last_status.second, now);

    const auto changed_at = now;
    app.rescan = false;
    // The clock moves on while the text stays the same: the stored time must remain that of the
    // change, not of the latest pass that saw it.
    now += 2s;
    pass();
    EXPECT_FALSE(app.rescan);
    EXPECT_EQ(app.last_status.second, changed_at);
}

TEST_F(FramePassTest, RingRateIsPolledEveryThreeSeconds) {
    // No live capture: a poll answers "no rate", which tells it from the old value.
    const std::pair<bool, double> old_rate{true, 5.0};
    struct Case {
        const char* name;
        // Subtracted from `now` to place the last poll: 2900 ms puts it 2.9 s back, -10 s puts it
        // 10 s ahead. The limit itself does not count, so exactly 3000 ms does not poll yet and
        // 3100 ms does.
        Clock::duration since_last;  // negative: the clock went back
        bool polled;
    };
    const Case cases[] = {
        {"2.9 s", 2900ms, false},
        {"3.0 s", 3000ms, false},
        {"3.1 s", 3100ms, true},
        {"clock went back", -10s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto last = now - c.since_last;
        app.last_rate_poll = last;
        app.ring_rate = old_rate;
        pass();
        // A poll stamps the current time; a skipped one must leave the old stamp, or the three
        // seconds would start over with every pass.
        EXPECT_EQ(app.last_rate_poll, c.polled ? now : last);
        EXPECT_EQ(app.ring_rate, c.polled ? std::pair(false, 0.0) : old_rate);
    }
}

TEST_F(FramePassTest, RegainingTheFocusRescansOnce) {
    window.is_focused = false;
    app.focused = true;
    app.rescan = false;
    // Losing the focus is recorded without a rescan; the step from unfocused to focused is what
    // sets it.
    pass();
    EXPECT_FALSE(app.focused);
    EXPECT_FALSE(app.rescan);

    window.is_focused = true;
    pass();
    EXPECT_TRUE(app.focused);
    EXPECT_TRUE(app.rescan);

    app.rescan = false;
    pass();
    EXPECT_FALSE(app.rescan);
}

TEST_F(FramePassTest, SaveButtonStateAndItsRepaint) {
    const Color green{76, 183, 130, 255};
    const Color red{235, 87, 87, 255};
    struct Case {
        std::string status;
        // Pairs of ages sit on either side of each limit: a success shows at 2900 ms and is gone
        // at 3000, a failure shows at 3900 and is gone at 4000. The saving label has no such limit
        // in view at 10 s, and a negative age counts as fresh.
        Clock::duration age;  // since the status changed
        std::string label;
        Color colour;
    };
    const Case cases[] = {
        {"Сохраняю…", 10s, "Сохраняю…", theme_color(7)},
        {"Сохранено: 12 с", 2900ms, "Сохранено", green},
        {"Сохранено: 12 с", 3000ms, "Сохранить", accent_color()},
        {"Не удалось сохранить: нет места", 3900ms, "Не сохранено", red},
        {"Не удалось сохранить: нет места", 4000ms, "Сохранить", accent_color()},
        {"Запись ждёт game.exe, сохранять нечего", 1s, "Не сохранено", red},
        {"Сохранение…", 1s, "Сохранить", accent_color()},
        {"Сохранено: 12 с", -5s, "Сохранено", green},  // a clock that went back
    };
    // No library scan is due, so its 50 ms polls do not hide the button's repaint.
    app.rescan = false;
    app.focused = true;
    app.scanned_root = app.engine->settings.get().out_dir;
    app.last_scan = now;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status + " after " + std::to_string(c.age / 1ms) + " ms");
        // The app gets the same text as the engine, so the status watch sees no change and keeps
        // the backdated time. With a different text it would stamp `now`, and every age would
        // become zero.
        app.last_status = {c.status, now - c.age};
        set_status(*app.engine, c.status);
        schedule.begin_pass();
        FramePass locals;
        // The steps run without `app.ui()` so that the test holds the locals and can read the
        // label and colour from them.
        driver.frame_raw([&] {
            begin_frame_pass(app, locals);
            end_frame_pass(app, locals);
        });
        // The sidebar is drawn from these locals.
        EXPECT_EQ(locals.status, c.status);
        EXPECT_EQ(locals.save_button.label, c.label);
        EXPECT_EQ(locals.save_button.colour, c.colour);
        // While a label other than the idle one shows, the button asks for a pass in 250 ms so
        // that it changes on time; the idle button leaves the delay at 300 ms.
        EXPECT_EQ(requested_delay(), c.label == "Сохранить" ? 300ms : 250ms);
    }
}

TEST_F(FramePassTest, WriteBackKeepsACodecTheEngineReplaced) {
    struct Case {
        const char* name;
        // Three views of one setting: as the pass began, after the page's edits, and as the engine
        // has it by the time of the write-back. An edit is a difference between the first two; the
        // third differing alone is the engine's own change.
        std::string snapshot, working, engine;  // codec
        bool toasts, sounds;                    // in the working copy
        bool other_edit;                        // buffer_secs edited
        std::string after;                      // the engine's codec after
        bool dirty;
    };
    const Case cases[] = {
        {"an unrelated edit keeps the encoder check's codec", "h264_nvenc", "h264_nvenc", "libx264",
         true, true, true, "libx264", true},
        {"a codec edited in this pass wins", "h264_nvenc", "hevc_nvenc", "libx264", true, true,
         false, "hevc_nvenc", true},
        {"nothing edited writes nothing", "h264_nvenc", "h264_nvenc", "libx264", true, true, false,
         "libx264", false},
        {"toasts off", "libx264", "libx264", "libx264", false, true, false, "libx264", true},
        {"sounds off", "libx264", "libx264", "libx264", true, false, false, "libx264", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The toasts-off case lowers this flag through the write-back, so each case starts with
        // both flags raised.
        toasts_enabled = true;
        sounds_enabled = true;
        app.settings_dirty = false;
        FramePass locals;
        locals.snapshot = default_settings();
        locals.snapshot.codec = c.snapshot;
        locals.working = locals.snapshot;
        locals.working.codec = c.working;
        locals.working.toasts = c.toasts;
        locals.working.sounds = c.sounds;
        if (c.other_edit) locals.working.buffer_secs = 45;
        {
            auto settings = app.engine->settings.lock();
            *settings = locals.snapshot;
            // Changed after the snapshot is copied in, so the codec is the one field where the
            // engine differs from what the pass began with.
            settings->codec = c.engine;
        }

        write_back_settings(app, locals);

        const Settings engine = app.engine->settings.get();
        // In the first case `buffer_secs` goes to 45, so there is something to write, but the
        // codec is h264_nvenc in both snapshot and working copy, so the engine's libx264 stays. In
        // the second the working copy has hevc_nvenc, a real edit, and it replaces libx264.
        EXPECT_EQ(engine.codec, c.after);
        EXPECT_EQ(engine.buffer_secs, c.other_edit ? 45u : locals.snapshot.buffer_secs);
        EXPECT_EQ(engine.toasts, c.toasts);
        EXPECT_EQ(engine.sounds, c.sounds);
        // The write-back also carries the two switches to the flags outside the settings, so they
        // take effect without waiting for a save.
        EXPECT_EQ(toasts_enabled.load(), c.toasts);
        EXPECT_EQ(sounds_enabled.load(), c.sounds);
        EXPECT_EQ(app.settings_dirty, c.dirty);
    }
    app.settings_dirty = false;
}

TEST_F(FramePassTest, SavesOnlyOnceThePointerIsReleased) {
    for (int button = 0; button < 5; ++button) {
        SCOPED_TRACE(button);
        // Clears the file of the previous button's round, so `config_written()` speaks for this
        // round alone; removing a file that is not there is no error.
        fs::remove(scratch / "config.json");
        driver.move_mouse(ImVec2(900, 400));
        driver.press(button);
        // The value differs for each button, 118 to 122, so every round makes a real change. The
        // engine has it at once; just the file waits for the release.
        pass_editing([&](Settings& s) { s.hk_key = 118 + static_cast<std::uint32_t>(button); });
        EXPECT_EQ(app.engine->settings.get().hk_key, 118u + static_cast<std::uint32_t>(button));
        EXPECT_TRUE(app.settings_dirty);
        pass();
        EXPECT_FALSE(config_written()) << "still held";

        driver.release(button);
        pass();
        EXPECT_TRUE(config_written());
        EXPECT_FALSE(app.settings_dirty);
        // An equal write time after one more pass shows that the lowered flag kept the file from
        // being written again.
        const auto written = config_time();
        pass();
        EXPECT_EQ(config_time(), written) << "written once";
    }
}

TEST_F(FramePassTest, AFailedSaveWaitsForTheNextChange) {
    // The failure's toast would open a window of its own.
    toasts_enabled = false;
    // A folder where config.json belongs: the write cannot replace it.
    fs::create_directory(scratch / "config.json");
    pass_editing([](Settings& s) {
        s.fps = 30;
        // The write-back copies this setting to `toasts_enabled`, so leaving it on would undo the
        // line that switched toasts off above.
        s.toasts = false;
    });
    // The flag is lowered even though the write failed, which is why later passes do not try
    // again.
    EXPECT_FALSE(app.settings_dirty);
    EXPECT_TRUE(fs::is_directory(scratch / "config.json"));

    // The obstacle is gone, so a retry would now succeed and show up as a written file.
    fs::remove(scratch / "config.json");
    pass();
    pass();
    EXPECT_FALSE(config_written()) << "not tried again without a change";

    // Going from 30 to 60 is a new change: it raises the flag again, and with no button held the
    // same pass saves.
    pass_editing([](Settings& s) { s.fps = 60; });
    EXPECT_TRUE(config_written());
}

TEST_F(FramePassTest, SavesOnlyOnceNoTextFieldIsEdited) {
    char text[32] = "abc";
    bool field_shown = true;
    ImVec2 field_centre;
    // A text field above the panels, as the settings window will have them.
    const auto field = [&] {
        // Leaving the window out of a frame is how the field disappears while it is still being
        // edited.
        if (!field_shown) return;
        ImGui::SetNextWindowPos(ImVec2(600, 300));
        ImGui::SetNextWindowSize(ImVec2(300, 80));
        ImGui::Begin("##field_window", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::InputText("##field", text, sizeof text);
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        // The field's place is known once it has been laid out, so the first frame records it for
        // the pointer.
        field_centre = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
        ImGui::End();
    };
    // The app runs before the field is submitted, so its check for an active field sees the state
    // left by the frame before.
    const auto ui_then_field = [&] {
        app.ui();
        field();
    };
    // One frame each to lay the field out, bring the pointer over it, press and release; the
    // toolkit handles a click across frames.
    driver.frame_raw(ui_then_field);
    driver.move_mouse(field_centre);
    driver.frame_raw(ui_then_field);
    driver.press();
    driver.frame_raw(ui_then_field);
    driver.release();
    driver.frame_raw(ui_then_field);
    ASSERT_TRUE(text_field_active());

    // Settings edited while the field is being edited.
    app.engine->settings.lock()->buffer_secs = 30;
    // The edit above went straight to the engine, past the write-back that would have raised this
    // flag.
    app.settings_dirty = true;
    schedule.begin_pass();
    driver.frame_raw(ui_then_field);
    EXPECT_FALSE(config_written()) << "the field is still being edited";
    EXPECT_TRUE(text_focus_seen.load());

    // The field goes away: it counts as edited until the toolkit lets it go at the
    // start of the next pass, which saves.
    field_shown = false;
    driver.frame_raw(ui_then_field);
    EXPECT_FALSE(config_written());
    pass();
    EXPECT_FALSE(text_field_active());
    EXPECT_TRUE(config_written());
    EXPECT_FALSE(app.settings_dirty);
    EXPECT_EQ(app.engine->settings.get().buffer_secs, 30u);
}

TEST_F(FramePassTest, HotkeysPausedWhileACaptureRuns) {
    app.settings_page = 3;
    app.hotkey_capture = HotkeyCapture{{}, HotkeyTarget::SaveReplay, 3};
    pass();
    // The pass raises and lowers this flag from whether a capture exists, so the hotkeys come back
    // in the first pass after the capture ends.
    EXPECT_TRUE(app.engine->hotkeys_suspended.load());
    app.hotkey_capture.reset();
    pass();
    EXPECT_FALSE(app.engine->hotkeys_suspended.load());
}

TEST_F(FramePassTest, HidingEndsAHotkeyCaptureAndKeepsItsEndTime) {
    app.hotkey_capture = HotkeyCapture{};
    // Raised by hand because no pass runs here to do it; `app.logic()` must lower it while nothing
    // is drawn.
    app.engine->hotkeys_suspended = true;
    // An hour back, so that a time stamped on hiding could not be mistaken for the one that was
    // kept.
    const auto ended = now - 1h;
    app.hotkey_capture_ended = ended;
    window.is_shown = true;
    window.is_iconified = true;
    app.logic();
    EXPECT_FALSE(app.hotkey_capture.has_value());
    EXPECT_EQ(app.hotkey_capture_ended, ended);
    EXPECT_FALSE(app.engine->hotkeys_suspended.load());
}

}  // namespace
}  // namespace kestrava::test
