// The window's own keys: which presses toggle the capture, what Escape closes, and
// the steps of a pass with the real engine, the toolkit's input and (for the hotkey
// capture) the real keyboard of a private display.
#include "main/shortcuts.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "app_fixture.h"
#include "engine/capture_lifecycle.h"
#include "engine/engine_queries.h"
#include "main/frame_pass.h"
#include "main/pass_input.h"
#include "platform/keys.h"
#include "ui/frame_driver.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;

// A hotkey as (key, alt, shift); Ctrl is on for every hotkey here.
struct Hotkey {
    // A Windows virtual-key code, as Settings holds it, not a GLFW key.
    std::uint32_t key;
    bool alt;
    bool shift;
};

// In this notation kF9Plain means Ctrl+F9 and kF10Shift means Ctrl+Shift+F10, because Ctrl is
// implied. The first flag is Alt and the second is Shift.
constexpr Hotkey kF10Shift{0x79, false, true}, kF9Shift{0x78, false, true},
    kF9Plain{0x78, false, false}, kF9Alt{0x78, true, false};

// Ctrl+F9 toggles the capture unless a configured hotkey claims the same press. A hotkey without
// Alt claims it whether Alt is held or not, whereas one with Alt claims it just while Alt is down.
// With record on Ctrl+Alt+F9, a press without Alt therefore still toggles.
TEST(CaptureTogglePressed, HotkeysModifiersAndEvents) {
    using E = KeyEvent;
    const struct {
        const char* name;
        Hotkey hk, rk;
        // The order here is Ctrl, Shift, Alt, whereas Hotkey lists Alt before Shift, so flags
        // can't be carried over from one to the other by position.
        ToggleKeys keys;  // ctrl, shift, alt, F9
        bool blocked;
        bool toggles;
    } cases[] = {
        {"defaults, Ctrl+F9", kF10Shift, kF9Shift, {true, false, false, E::Down}, false, true},
        {"defaults, Ctrl+Shift+F9 records",
         kF10Shift,
         kF9Shift,
         {true, true, false, E::Down},
         false,
         false},
        {"defaults, Ctrl+Alt+F9", kF10Shift, kF9Shift, {true, false, true, E::Down}, false, true},
        {"record on Ctrl+F9 takes it",
         kF10Shift,
         kF9Plain,
         {true, false, false, E::Down},
         false,
         false},
        {"record on Ctrl+F9 takes it with Alt too",
         kF10Shift,
         kF9Plain,
         {true, false, true, E::Down},
         false,
         false},
        {"record on Ctrl+Alt+F9, Alt up",
         kF10Shift,
         kF9Alt,
         {true, false, false, E::Down},
         false,
         true},
        {"record on Ctrl+Alt+F9, Alt held",
         kF10Shift,
         kF9Alt,
         {true, false, true, E::Down},
         false,
         false},
        {"save on plain F9 takes it",
         kF9Plain,
         kF9Shift,
         {true, false, false, E::Down},
         false,
         false},
        {"a held repeat", kF10Shift, kF9Shift, {true, false, false, E::Repeat}, false, false},
        {"no F9", kF10Shift, kF9Shift, {true, false, false, E::None}, false, false},
        {"F9 without Ctrl", kF10Shift, kF9Shift, {false, false, false, E::Down}, false, false},
        {"within 300 ms of a capture's end",
         kF10Shift,
         kF9Shift,
         {true, false, false, E::Down},
         true,
         false},
    };
    for (const auto& c : cases) {
        // Fresh settings for each row, so no hotkey from the row before can claim the press.
        Settings s;
        s.hk_key = c.hk.key;
        s.hk_alt = c.hk.alt;
        s.hk_shift = c.hk.shift;
        s.rk_key = c.rk.key;
        s.rk_alt = c.rk.alt;
        s.rk_shift = c.rk.shift;
        EXPECT_EQ(capture_toggle_pressed(s, c.keys, c.blocked), c.toggles) << c.name;
    }
}

TEST(EscapeOutcome, SettingsWindowAndFullWindowPlayer) {
    // Columns: Escape, settings open, full window, player shown, a field edited at the
    // last pass's start, a field edited now, a popup open, blocked, source picker open,
    // dialog open → settings closed, full window left.
    const struct {
        const char* name;
        // Closing the settings needs Escape and none of the focus, popup or blocked flags. Leaving
        // the full window with a player shown needs Escape as well, and is also held back by the
        // picker or a dialog. Without a player the full window ends by itself, as in the row with
        // Escape 0 and full 1, where the settings stay open.
        bool esc, settings, full, player, prev, now, popup, blocked, picker, dialog;
        bool close_settings, leave_fullscreen;
    } cases[] = {
        {"closes the settings", 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
        {"settings closed", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"no Escape", 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"a field was edited at the last pass's start", 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
        {"a field is edited now", 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {"a popup is open", 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
        {"a hotkey capture blocks", 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {"full window without a player ends without Escape", 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {"full window with the player, Escape", 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1},
        {"full window with the player, no Escape", 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"full window with the player, a dialog open", 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0},
        {"full window with the player, the picker open", 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0},
        {"full window with the player, a field was edited", 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
        {"full window with the player, a popup open", 1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The fields are set by name, so the order of the table's columns matters just to the rows
        // above.
        const EscapeOutcome out = escape_outcome({.escape = c.esc,
                                                  .settings_open = c.settings,
                                                  .fullscreen = c.full,
                                                  .player_shown = c.player,
                                                  .text_focus_prev = c.prev,
                                                  .text_focus_now = c.now,
                                                  .popup_open = c.popup,
                                                  .blocked = c.blocked,
                                                  .source_picker_open = c.picker,
                                                  .dialog_open = c.dialog});
        EXPECT_EQ(out.close_settings, c.close_settings) << c.name;
        EXPECT_EQ(out.leave_fullscreen, c.leave_fullscreen) << c.name;
    }
}

// The shortcut steps of a pass in the frame driver, with the fixture's engine and clock.
struct ShortcutPasses : test::AppFixture {
    test::FrameDriver driver;
    bool focus_seen = false;  // a text field was edited at the last pass's start
    // Read anew in each pass, so a test can switch it on before its first frame.
    bool with_field = false;
    bool with_popup = false;
    std::array<char, 32> field{};
    // Stays at (0, 0) until a pass has drawn the field, so a test must draw one before it clicks
    // here.
    ImVec2 field_centre{};

    std::function<void()> draw = [this] {
        FramePass pass;
        // The exchange hands this pass the focus seen at the start of the previous one and stores
        // the present one for the next. It is sampled before the field is drawn, so an Escape that
        // ends the editing later in this pass is still seen as belonging to the field.
        pass.text_focus_prev = std::exchange(focus_seen, text_field_active());
        pass.working = app.engine->settings.get();
        pass.snapshot = pass.working;
        // The capture step comes first. When it ends a capture it sets hotkey_capture_ended to the
        // current time, and the two steps after it must find that time already set, or the key
        // that ended the capture could also act on the window.
        hotkey_capture_step(app, pass);
        window_shortcuts(app, pass);
        escape_step(app, pass);
        if (with_field) {
            ImGui::InputText("##field", field.data(), field.size());
            // These calls describe the item submitted last, so they must directly follow the
            // InputText.
            const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
            field_centre = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
        }
        if (with_popup) {
            // Opens the popup again in any pass that finds it closed. The popup is drawn after
            // escape_step, so that step sees the state left by the pass before.
            if (!ImGui::IsPopupOpen("##list")) ImGui::OpenPopup("##list");
            if (ImGui::BeginPopup("##list")) {
                ImGui::TextUnformatted("пункт");
                // ImGui allows EndPopup just when BeginPopup returned true.
                ImGui::EndPopup();
            }
        }
    };

    void SetUp() override {
        AppFixture::SetUp();
        window.is_shown = true;
        // Ten seconds is far beyond the 300 ms block that follows a hotkey capture, so keys work
        // from the first pass unless a test moves this time.
        app.hotkey_capture_ended = now - 10s;
    }
};

TEST_F(ShortcutPasses, EscapeInATextFieldOnlyEndsTheEditing) {
    app.settings_page = 2;
    with_field = true;
    // Lays the field out once, which fills field_centre for the click on the next line.
    driver.frame(draw);
    driver.click(field_centre, draw);
    ASSERT_TRUE(text_field_active());
    // In the pass with the press, escape_step runs while the field is still active, so page 2
    // stays open. The second Escape finds no field being edited and closes the settings, which
    // page 0 stands for.
    driver.key(GLFW_KEY_ESCAPE, draw);
    EXPECT_FALSE(text_field_active());
    EXPECT_EQ(app.settings_page, 2);
    driver.key(GLFW_KEY_ESCAPE, draw);
    EXPECT_EQ(app.settings_page, 0);
}

TEST_F(ShortcutPasses, EscapeWithAPopupOpenLeavesTheSettingsOpen) {
    app.settings_page = 2;
    with_popup = true;
    // The first pass opens the popup after its escape step has run, and the second begins with it
    // already open.
    driver.frames(2, draw);
    ASSERT_TRUE(popup_open());
    driver.key(GLFW_KEY_ESCAPE, draw);
    EXPECT_EQ(app.settings_page, 2);
}

TEST_F(ShortcutPasses, FullWindowWithoutAPlayerEndsInThePass) {
    app.fullscreen = true;
    // No key is pressed: one pass is enough, since nothing in this test puts a player in the
    // window.
    driver.frame(draw);
    EXPECT_FALSE(app.fullscreen);
}

TEST_F(ShortcutPasses, CtrlF9StopsAndStartsTheWaitForTheGame) {
    // No such program is expected to run, so the engine stays waiting for it and the test needs no
    // real capture.
    app.engine->settings.lock()->window_exe = "nothere.exe";
    restart_capture(*app.engine, false);
    ASSERT_EQ(app.engine->waiting_for.get(), "nothere.exe");

    driver.key(GLFW_KEY_F9, draw, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);  // the record hotkey
    // Waiting for a program counts as active, so the toggle has something to stop.
    EXPECT_TRUE(engine_active(*app.engine));

    driver.key(GLFW_KEY_F9, draw, GLFW_MOD_CONTROL);
    EXPECT_FALSE(engine_active(*app.engine));
    // The flag tells a stop by the user from an engine that is merely idle, and the start further
    // down must clear it.
    EXPECT_TRUE(app.engine->stopped_by_user.load());

    // The block lasts while less than 300 ms have passed. At 299 ms the press is ignored, and one
    // more millisecond makes exactly 300, where the same press starts the wait again.
    app.hotkey_capture_ended = now - 299ms;  // a capture ended just now
    driver.key(GLFW_KEY_F9, draw, GLFW_MOD_CONTROL);
    EXPECT_FALSE(engine_active(*app.engine));

    now += 1ms;
    driver.key(GLFW_KEY_F9, draw, GLFW_MOD_CONTROL);
    EXPECT_EQ(app.engine->waiting_for.get(), "nothere.exe");
    EXPECT_FALSE(app.engine->stopped_by_user.load());
}

TEST_F(ShortcutPasses, HeldCtrlF9TogglesOnce) {
    app.engine->settings.lock()->window_exe = "nothere.exe";
    restart_capture(*app.engine, false);
    ImGuiIO& io = ImGui::GetIO();
    // The key state is set by hand because the key has to stay down over many passes, with the
    // clock moved 1/60 s before each.
    io.KeyCtrl = true;
    io.KeysDown[GLFW_KEY_F9] = true;
    for (int pass = 0; pass < 60; ++pass) {  // one second of repeats
        driver.advance(1.0f / 60.0f);
        driver.frame(draw);
    }
    // The release is followed by one more pass, so that the toolkit also sees the key go up before
    // the state is checked.
    io.KeysDown[GLFW_KEY_F9] = false;
    io.KeyCtrl = false;
    driver.frame(draw);
    EXPECT_FALSE(engine_active(*app.engine));
    EXPECT_TRUE(app.engine->stopped_by_user.load());
}

TEST_F(ShortcutPasses, CaptureOnAnotherPageEndsWithoutReadingKeys) {
    app.settings_page = 4;
    // The capture carries page 3 while page 4 is open. That mismatch alone ends it, and the end
    // time is set as for a capture ended by a key.
    app.hotkey_capture = HotkeyCapture{{}, HotkeyTarget::Record, 3};
    driver.frame(draw);
    EXPECT_FALSE(app.hotkey_capture);
    EXPECT_EQ(app.hotkey_capture_ended, now);
}

// The real keyboard of a private display for the hotkey capture, pressed with xdotool.
struct CaptureOnPrivateDisplay : ShortcutPasses {
    // Declared before the override, so it is destroyed after it: members go in reverse order, and
    // the override never outlives its display.
    test::PrivateDisplay display{"640x480x24"};
    std::unique_ptr<test::DisplayOverride> use;

    void SetUp() override {
        ShortcutPasses::SetUp();
        ASSERT_FALSE(display.name().empty());
        // Must be in force before KeyState is created on the next line, so that the keyboard read
        // is the private one.
        use = std::make_unique<test::DisplayOverride>(display.name());
        app.keys = std::make_unique<KeyState>();
    }
    void TearDown() override {
        // The test leaves Escape held down on this display. It is released here even when an
        // assertion ended the test early, and before the base class tears its own state down.
        test::run_program("/usr/bin/xdotool", {"keyup", "Escape"});
        ShortcutPasses::TearDown();
    }
};

TEST_F(CaptureOnPrivateDisplay, EscapeThatEndsACaptureClosesNothingFor300Ms) {
    app.settings_page = 3;
    app.fullscreen = false;
    app.hotkey_capture = HotkeyCapture{{}, HotkeyTarget::SaveReplay, 3};
    // Escape reaches the pass by two ways: xdotool presses it on the display for the capture, and
    // driver.key feeds it to the toolkit for escape_step.
    ASSERT_EQ(test::run_program("/usr/bin/xdotool", {"keydown", "Escape"}), 0);
    // The press arrives asynchronously, so the test waits until KeyState reports 0x1B, the
    // virtual-key code of Escape, before it runs a pass.
    ASSERT_TRUE(test::wait_until([this] { return app.keys->is_down(0x1B); }, 5s));

    driver.key(GLFW_KEY_ESCAPE, draw);
    EXPECT_FALSE(app.hotkey_capture);
    EXPECT_EQ(app.hotkey_capture_ended, now);
    EXPECT_EQ(app.settings_page, 3);
    // Taken once the capture has ended, so the comparison at the end shows that the two later
    // presses change no setting.
    const Settings before = app.engine->settings.get();

    // Again the edge of the block: at 299 ms page 3 stays open, at 300 ms Escape closes it.
    now += 299ms;
    driver.key(GLFW_KEY_ESCAPE, draw);
    EXPECT_EQ(app.settings_page, 3);

    now += 1ms;
    driver.key(GLFW_KEY_ESCAPE, draw);
    EXPECT_EQ(app.settings_page, 0);
    EXPECT_EQ(app.engine->settings.get(), before);
}

}  // namespace
}  // namespace kestrava
