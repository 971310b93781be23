/*
 * Checks single passes of the application object, App::logic(), and the tray commands, by setting
 * fields and the fake window's state directly and then reading back what changed. A pass reads the
 * window, the process-wide flags quitting and library_changed and the object's own fields; its
 * results are window actions, a written config.json, new field values and the delay asked of the
 * schedule. The fixture's clock does not move in these tests, so the delays can be compared
 * exactly. A last table checks how the program arguments give the starting cloak value.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_status.h"
#include "main/app.h"
#include "main/session_end.h"
#include "player/export_state.h"
#include "program/app_fixture.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = RepaintSchedule::Clock;
using test::AppFixture;
using test::FakeWindow;

TEST_F(AppFixture, PassTable) {
    // The values before actions are the state going into the pass; those from actions on are what
    // must hold after it.
    struct Case {
        const char* name;
        std::uint8_t cloak;
        bool host, quitting, shown, iconified, was_minimized, close, dirty;
        std::vector<std::string> actions;
        std::uint8_t next_cloak;
        bool saved;
        std::optional<Clock::duration> delay;
    };
    const std::optional<Clock::duration> none;
    // cloak counts down one per pass: 2 becomes 1 with another pass wanted at once (0 s), then 1
    // becomes 0 and the hidden window settles at 1 s. At that second step a missing host makes the
    // pass map an iconified window instead, unless the window is already shown.
    const Case cases[] = {
        {"tray start, first pass",
         2,
         true,
         false,
         false,
         false,
         false,
         false,
         false,
         {},
         1,
         false,
         0s},
        {"tray start, second pass",
         1,
         true,
         false,
         false,
         false,
         false,
         false,
         false,
         {},
         0,
         false,
         1s},
        {"tray start without host maps an icon",
         1,
         false,
         false,
         false,
         false,
         false,
         false,
         false,
         {"show_iconic"},
         0,
         false,
         1s},
        {"a show during the tray start wins",
         1,
         false,
         false,
         true,
         false,
         false,
         false,
         false,
         {},
         0,
         false,
         none},
        {"close with host hides and saves",
         0,
         true,
         false,
         true,
         false,
         false,
         true,
         true,
         {"hide"},
         0,
         true,
         1s},
        {"close without host iconifies",
         0,
         false,
         false,
         true,
         false,
         false,
         true,
         false,
         {"iconify"},
         0,
         false,
         1s},
        {"quitting hides a shown window",
         0,
         true,
         true,
         true,
         false,
         false,
         false,
         false,
         {"hide"},
         0,
         false,
         1s},
        {"quitting leaves a minimised window",
         0,
         true,
         true,
         true,
         true,
         true,
         false,
         false,
         {},
         0,
         false,
         1s},
        {"shown window, nothing to do",
         0,
         true,
         false,
         true,
         false,
         false,
         false,
         false,
         {},
         0,
         false,
         none},
        {"hidden window saves dirty settings",
         0,
         true,
         false,
         false,
         false,
         false,
         false,
         true,
         {},
         0,
         true,
         1s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file of an earlier row, so that c.saved is judged on this row alone.
        fs::remove(scratch / "config.json");
        // Starts a new pass, so that the delay asked for by the row before does not count in rows
        // that expect none.
        schedule.begin_pass();
        app.cloak = c.cloak;
        app.tray.host->store(c.host);
        quitting = c.quitting;
        // Assigning a new fake also empties the recorded actions; the object stays the same one,
        // so app.window remains valid.
        window = FakeWindow{};
        window.is_shown = c.shown;
        window.is_iconified = c.iconified;
        window.close = c.close;
        app.minimized = c.was_minimized;
        app.settings_dirty = c.dirty;

        app.logic();

        EXPECT_EQ(window.actions, c.actions);
        EXPECT_EQ(app.cloak, c.next_cloak);
        EXPECT_EQ(config_written(), c.saved);
        // Holds in every row: dirty settings were saved by the pass, and the other rows had
        // nothing to save.
        EXPECT_FALSE(app.settings_dirty);
        EXPECT_EQ(requested_delay(), c.delay);
    }
}

TEST_F(AppFixture, TrayStartIsNeverShown) {
    app.cloak = 2;
    app.tray.host->store(true);
    // Two passes use up the cloak; the other two check that nothing appears after it has reached
    // 0.
    for (int pass = 0; pass < 4; ++pass) app.logic();
    EXPECT_EQ(app.cloak, 0);
    EXPECT_TRUE(window.actions.empty());
    EXPECT_FALSE(window.shown());
    app.on_command(UiCommand::TrayShow);
    EXPECT_EQ(window.actions, (std::vector<std::string>{"show", "focus"}));
}

TEST_F(AppFixture, HiddenPassResetsFocusAndHotkeySuspension) {
    app.focused = true;
    app.engine->hotkeys_suspended = true;
    app.logic();
    EXPECT_FALSE(app.focused);
    EXPECT_FALSE(app.engine->hotkeys_suspended.load());
    EXPECT_EQ(requested_delay(), 1s);
    // Minimised counts as hidden.
    window.is_shown = true;
    window.is_iconified = true;
    app.focused = true;
    schedule.begin_pass();
    app.logic();
    EXPECT_FALSE(app.focused);
    EXPECT_TRUE(app.minimized);
    EXPECT_EQ(requested_delay(), 1s);
}

TEST_F(AppFixture, StatusChangeOrLibraryChangeRequestsOneRescan) {
    // Cleared by hand before a step, so that a true afterwards comes from the pass just run.
    app.rescan = false;
    app.logic();
    EXPECT_FALSE(app.rescan);
    set_status(*app.engine, "Сохранено: 12 с");
    app.logic();
    EXPECT_TRUE(app.rescan);
    EXPECT_EQ(app.last_status.first, "Сохранено: 12 с");
    app.rescan = false;
    // The status is the same as the one kept in last_status, so this pass sees no change.
    app.logic();
    EXPECT_FALSE(app.rescan);

    window.is_shown = true;  // noticed in a visible pass too
    library_changed = true;
    app.logic();
    EXPECT_TRUE(app.rescan);
    EXPECT_FALSE(library_changed.load());
}

TEST_F(AppFixture, FirstPassArmsTheSessionEnd) {
    EXPECT_FALSE(app.subclassed);
    app.logic();
    EXPECT_TRUE(app.subclassed);
    EXPECT_NE(published_engine(), nullptr);
}

TEST_F(AppFixture, TrayHandlers) {
    window.is_shown = false;
    app.on_command(UiCommand::TrayShow);
    EXPECT_EQ(window.actions, (std::vector<std::string>{"show", "focus"}));
    // The command wants a pass at once, not after the 1 s of a hidden window.
    EXPECT_EQ(requested_delay(), 0s);
    window.actions.clear();
    // is_shown is still true from the command above, so this is a minimised window and calls for
    // restore instead of show.
    window.is_iconified = true;
    app.on_command(UiCommand::Show);
    EXPECT_EQ(window.actions, (std::vector<std::string>{"restore", "focus"}));
    app.on_command(UiCommand::TraySave);
    EXPECT_EQ(replay_saves, 1);

    window.actions.clear();
    app.on_command(UiCommand::TrayQuit);
    EXPECT_TRUE(quitting.load());
    EXPECT_EQ(window.actions, (std::vector<std::string>{"hide"}));
    EXPECT_TRUE(config_written());
    EXPECT_EQ(capture_stops, 1);
    EXPECT_EQ(exit_waits, 1);

    // Once quitting: no show, no save, and a second "Выход" starts nothing.
    window.actions.clear();
    app.on_command(UiCommand::TrayShow);
    app.on_command(UiCommand::Show);
    app.on_command(UiCommand::TraySave);
    app.on_command(UiCommand::TrayQuit);
    EXPECT_TRUE(window.actions.empty());
    EXPECT_EQ(replay_saves, 1);
    EXPECT_EQ(capture_stops, 1);
    EXPECT_EQ(exit_waits, 1);
}

TEST_F(AppFixture, AutoSaveIntervalAndClearColour) {
    app.minimized = false;
    EXPECT_EQ(app.auto_save_interval(), 5s);
    app.minimized = true;
    // The largest duration there is, so a minimised window in practice never reaches an automatic
    // save.
    EXPECT_EQ(app.auto_save_interval(), std::chrono::nanoseconds::max());
    const auto colour = app.clear_color();
    EXPECT_FLOAT_EQ(colour[0], 8.0f / 255.0f);
    EXPECT_FLOAT_EQ(colour[3], 180.0f / 255.0f);
}

TEST(CloakFromArgs, OnlyTheExactOptionAfterTheProgram) {
    struct Case {
        std::vector<std::string> args;
        std::uint8_t cloak;
    };
    // args[0] is the program name and is skipped, so a lone "--tray" gives 0. After it an argument
    // must match in full and in case; 2 is the start of the countdown in PassTable.
    const Case cases[] = {
        {{"kestrava"}, 0},
        {{"kestrava", "--tray"}, 2},
        {{"kestrava", "x", "--tray"}, 2},
        {{"--tray"}, 0},
        {{"kestrava", "--TRAY"}, 0},
        {{"kestrava", "--tray=1"}, 0},
        {{"kestrava", "x--tray"}, 0},
        {{"kestrava", "--tray "}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cloak_from_args(c.args), c.cloak) << c.args.back();
    }
}

}  // namespace
}  // namespace kestrava
