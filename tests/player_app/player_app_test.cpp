// The application object's player side: a probed file becomes the player page, a
// page that goes away (replaced, closed, its file moved to the trash, the window
// hidden) hands its running clip save to the background, which reports it by toast,
// and a hidden window or the settings window pauses playback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "desktop_env.h"
#include "engine/engine_status.h"
#include "main/central_area.h"
#include "main/frame_jobs.h"
#include "main/library_actions.h"
#include "main/player_title.h"
#include "main/ui_queue.h"
#include "support/notify_capture.h"
#include "ui/frame_driver.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kSavedToast = "Нарезка сохранена\nОна в «Нарезках»";

// The limit only bounds a failing test, since the wait ends at the first pass on which the
// condition holds.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Puts the test in the place of the export thread: start_save gives the open page a save that
// stays unfinished until save_reported sends its result. Between the two calls a test does
// whatever should move the save to the background.
struct PlayerApp : test::AppFixture {
    test::NotifyCapture notices;
    // The sending end of the open page's clip save, as the export thread holds it.
    std::optional<std::promise<ExportResult>> export_end;

    // A page on `file` whose decoders (/bin/true) start and give nothing.
    void open_quiet_page(const fs::path& file) {
        // The player takes its time from the fixture's `now` and not from a real clock. Assigning
        // a page this way bypasses the application's own open path, so it hands over no save from
        // an earlier page.
        app.player.emplace(Player("/bin/true", file,
                                  ProbeInfo{.duration = 20, .width = 64, .height = 36},
                                  [this] { return now; }));
    }

    // The open page runs a clip save whose result the test sends.
    void start_save() {
        // A promise gives out its future once, so each save needs a new one.
        export_end.emplace();
        app.player->pending_save =
            PendingSave{std::make_shared<ExportProgress>(), export_end->get_future()};
    }

    // The save ends well; true when the background reported it with its toast.
    bool save_reported() {
        // The result is sent only now, after the page has given up its save. If the future had
        // been dropped with the page, no toast would come and the wait would run out and return
        // false. Exactly one toast is required, so a test that has already caused others must
        // clear them first.
        export_end->set_value(scratch / "clip.mp4");
        return wait_until([this] {
            const auto toasts = notices.toasts();
            return toasts.size() == 1 && toasts[0].text == kSavedToast && library_changed;
        });
    }

    // Passes of the probe poll every 20 ms until the open is over.
    void poll_until_done() {
        // 3000 passes of 20 ms bound the wait at about a minute.
        for (int i = 0; i < 3000 && app.pending_open; ++i) {
            poll_pending_open(app);
            if (app.pending_open) std::this_thread::sleep_for(20ms);
        }
        // A fatal assertion in a helper leaves only the helper, so the calling test still runs on
        // and has to check the state it relies on.
        ASSERT_FALSE(app.pending_open);
    }

    // The name has the form of a replay, but the content can't be probed, so opening it fails in
    // the probe and not for a missing file.
    fs::path damaged_file() {
        const fs::path path = scratch / "replay_2026-01-02_03-04-05.mp4";
        test::write_bytes(path, "not a video");
        return path;
    }
};

TEST_F(PlayerApp, ProbedFileReplacesTheOpenPageWhoseSaveGoesOnInTheBackground) {
    use_engine_with_ffmpeg();
    open_quiet_page(scratch / "old.mp4");
    start_save();
    // Only the second of two opens during a probe counts.
    open_in_player(app, damaged_file(), "повтор");
    // The first file is damaged, so if its probe still counted, the old page would stay and the
    // status line would hold an error.
    open_in_player(app, test::shell_desktop().video, "повтор");
    poll_until_done();
    ASSERT_TRUE(app.player);
    EXPECT_EQ(app.player->player.file, test::shell_desktop().video);
    // The save belongs to the old page's clip: it must neither move to the new page nor stop with
    // the old one.
    EXPECT_FALSE(app.player->pending_save);
    EXPECT_FALSE(app.player->player.is_playing());
    EXPECT_GT(app.player->player.probe.duration, 0.0);
    EXPECT_EQ(status(*app.engine), "");
    EXPECT_TRUE(save_reported());
}

TEST_F(PlayerApp, FailedOpenKeepsThePageAndSaysWhy) {
    open_quiet_page(scratch / "old.mp4");
    open_in_player(app, test::shell_desktop().video, "повтор");
    // Without FFmpeg the open fails inside the call itself, so there is no probe to poll for. The
    // second half of the test fails later, in the probe.
    EXPECT_EQ(status(*app.engine), "Не удалось открыть повтор");
    ASSERT_EQ(notices.toasts().size(), 1u);
    EXPECT_EQ(notices.toasts()[0].text, "Не удалось открыть повтор\nffmpeg не найден");

    use_engine_with_ffmpeg();
    // The count of one below must cover the second failure alone.
    notices.clear();
    open_in_player(app, damaged_file(), "нарезку");
    poll_until_done();
    EXPECT_EQ(status(*app.engine), "Не удалось открыть нарезку");
    ASSERT_EQ(notices.toasts().size(), 1u);
    EXPECT_EQ(notices.toasts()[0].text,
              "Не удалось открыть нарезку\nФайл повреждён или недоступен");
    ASSERT_TRUE(app.player);
    EXPECT_EQ(app.player->player.file, scratch / "old.mp4");
}

TEST_F(PlayerApp, HiddenWindowPausesAndHandsTheSaveOver) {
    struct Row {
        const char* what;
        bool shown;
        bool iconified;
    };
    // Either condition is enough: the first row's window is not iconified, and the second row's is
    // still shown.
    for (const Row& row : {Row{"hidden", false, false}, Row{"minimised", true, true}}) {
        SCOPED_TRACE(row.what);
        // Both are left set by the previous row. A second toast would break the count in
        // save_reported, and a stale library_changed would let it pass too early.
        notices.clear();
        library_changed = false;
        window.is_shown = row.shown;
        window.is_iconified = row.iconified;
        open_quiet_page(scratch / "a.mp4");
        app.player->player.toggle_playback();
        ASSERT_TRUE(app.player->player.is_playing());
        start_save();
        // A single pass has to do both the pause and the hand-over. The page itself stays open,
        // without its save.
        app.logic();
        ASSERT_TRUE(app.player);
        EXPECT_FALSE(app.player->player.is_playing());
        EXPECT_FALSE(app.player->pending_save);
        EXPECT_TRUE(save_reported());
    }
}

TEST_F(PlayerApp, QuittingFromTheTrayHandsTheSaveOver) {
    window.is_shown = true;
    open_quiet_page(scratch / "a.mp4");
    start_save();
    // The save is still unfinished when this call returns, since its result is sent further down.
    // The command therefore can't block until the save ends.
    app.on_command(UiCommand::TrayQuit);
    ASSERT_EQ(exit_waits, 1);
    EXPECT_FALSE(app.player->pending_save);
    EXPECT_TRUE(save_reported());
}

TEST_F(PlayerApp, CloseRequestPausesAndLeavesTheSaveWithThePage) {
    window.is_shown = true;
    // Stands for the user's close request, which the next logic() pass picks up.
    window.close = true;
    open_quiet_page(scratch / "a.mp4");
    app.player->player.toggle_playback();
    start_save();
    app.logic();
    EXPECT_FALSE(app.player->player.is_playing());
    // Without a tray the window is minimised, and the same pass hands the save over.
    EXPECT_TRUE(window.iconified());
    EXPECT_FALSE(app.player->pending_save);
    EXPECT_TRUE(save_reported());
}

TEST_F(PlayerApp, SettingsWindowPausesAndCoversThePage) {
    test::FrameDriver driver;
    window.is_shown = true;
    open_quiet_page(scratch / "a.mp4");
    app.player->player.toggle_playback();
    // 0 means that the settings are closed, as the reset in PageActionsChangeTheWindow shows;
    // another number opens a page of them.
    app.settings_page = 1;
    // Only ui() runs here, not logic(), so the pause has to come from drawing the frame with the
    // settings open.
    driver.frame_raw([this] { app.ui(); });
    ASSERT_TRUE(app.player);
    EXPECT_FALSE(app.player->player.is_playing());
}

TEST_F(PlayerApp, PageActionsChangeTheWindow) {
    use_engine_with_ffmpeg();
    struct Row {
        PlayerAction action;
        bool page_stays;
        // The expected return value of carry_out_player_action. Among these rows it is false just
        // for OpenClip, the one action that takes the page away.
        bool strip;
        std::function<void()> check;
    };
    const fs::path clip = test::shell_desktop().video;
    const std::vector<Row> rows = {
        {{PlayerAction::Kind::None, {}}, true, true, [] {}},
        {{PlayerAction::Kind::Rescan, {}}, true, true, [this] { EXPECT_TRUE(app.rescan); }},
        {{PlayerAction::Kind::OpenCloudSettings, {}},
         true,
         true,
         [this] { EXPECT_EQ(app.settings_page, 5); }},
        {{PlayerAction::Kind::ToggleFullWindow, {}},
         true,
         true,
         [this] { EXPECT_TRUE(app.fullscreen); }},
        {{PlayerAction::Kind::ConfirmRecycle, scratch / "a.mp4"},
         true,
         true,
         [this] {
             ASSERT_TRUE(app.dialog);
             const auto* move = std::get_if<Dialog::MoveToRecycleBin>(&*app.dialog);
             ASSERT_TRUE(move);
             EXPECT_EQ(move->path, scratch / "a.mp4");
             EXPECT_FALSE(move->failed);
         }},
        {{PlayerAction::Kind::OpenClip, clip},
         true,
         false,
         [this, clip] {
             EXPECT_EQ(app.tab, 1u);
             EXPECT_TRUE(app.rescan);
             ASSERT_TRUE(app.pending_open);
             // The probe has only been started, as nothing polls it here. The row checks which
             // file and which wording were queued, not the page that would follow.
             EXPECT_EQ(app.pending_open->path, clip);
             EXPECT_EQ(app.pending_open->kind, "нарезку");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.action.kind));
        // Each row starts from the opposite of what its check expects, so a value left by an
        // earlier row can't make it pass. The page is opened anew for the same reason.
        app.rescan = false;
        app.settings_page = 0;
        app.fullscreen = false;
        app.tab = 0;
        app.dialog.reset();
        open_quiet_page(scratch / "a.mp4");
        EXPECT_EQ(carry_out_player_action(app, row.action), row.strip);
        EXPECT_EQ(app.player.has_value(), row.page_stays);
        row.check();
        // Drops the probe that OpenClip started, so that it does not outlast its row.
        app.pending_open.reset();
    }
}

TEST_F(PlayerApp, ClosingThePageHandsItsSaveOverAndRescans) {
    open_quiet_page(scratch / "a.mp4");
    start_save();
    app.fullscreen = true;
    app.rescan = false;
    use_engine_with_ffmpeg();
    // Leaves a probe under way when the page closes. Close has to drop it as well, or its result
    // would bring a player page back after the user had left.
    open_in_player(app, test::shell_desktop().video, "повтор");
    EXPECT_FALSE(carry_out_player_action(app, {PlayerAction::Kind::Close, {}}));
    EXPECT_FALSE(app.player);
    EXPECT_FALSE(app.pending_open);
    EXPECT_FALSE(app.fullscreen);
    EXPECT_TRUE(app.rescan);
    EXPECT_TRUE(save_reported());
}

TEST_F(PlayerApp, MovingTheOpenFileToTheTrashClosesThePage) {
    const fs::path file = scratch / "replay_2026-01-02_03-04-05.mp4";
    test::write_bytes(file, "video");
    open_quiet_page(file);
    start_save();
    app.fullscreen = true;
    // The second field is the failed flag, which starts out false; a refused move sets it, as
    // FailedMoveKeepsThePageOnTheFile checks.
    Dialog::MoveToRecycleBin move{file, false};
    EXPECT_TRUE(confirm_move_to_recycle_bin(app, move));
    EXPECT_FALSE(fs::exists(file));
    // The file has to arrive in the trash under its own name; being gone from its old place would
    // also be true of a plain delete.
    EXPECT_TRUE(fs::exists(test::shell_desktop().data_home / "Trash/files" / file.filename()));
    EXPECT_FALSE(app.player);
    EXPECT_FALSE(app.fullscreen);
    EXPECT_TRUE(save_reported());
}

TEST_F(PlayerApp, FailedMoveKeepsThePageOnTheFile) {
    // The trash refuses a file on a tmpfs.
    const fs::path file =
        fs::path("/dev/shm") / ("kestrava-test-" + std::to_string(getpid()) + ".mp4");
    // The pid in the name keeps test processes that run at the same time apart. The file lies
    // outside the scratch directory, so the test removes it itself at the end.
    test::write_bytes(file, "keep me");
    open_quiet_page(file);
    app.fullscreen = true;
    Dialog::MoveToRecycleBin move{file, false};
    // The move has to be tried before the page is given up: on a refusal the page, its full-window
    // state and the file's content must be as they were.
    EXPECT_FALSE(confirm_move_to_recycle_bin(app, move));
    EXPECT_TRUE(move.failed);
    ASSERT_TRUE(app.player);
    EXPECT_EQ(app.player->player.file, file);
    EXPECT_TRUE(app.fullscreen);
    EXPECT_EQ(test::read_bytes(file), "keep me");
    fs::remove(file);
}

TEST_F(PlayerApp, TrashingManyFilesSparesTheOpenOne) {
    const fs::path open = scratch / "replay_2026-01-02_03-04-05.mp4";
    const fs::path other = scratch / "replay_2026-01-02_03-04-06.mp4";
    test::write_bytes(open, "video");
    test::write_bytes(other, "video");
    open_quiet_page(open);
    // The result counts the files moved, so the open one is left out of it. This differs from
    // confirming the move of a single file, which closes the page open on it.
    EXPECT_EQ(app.recycle_items({open, other}), 1u);
    EXPECT_TRUE(fs::exists(open));
    EXPECT_FALSE(fs::exists(other));
    ASSERT_TRUE(app.player);
}

TEST_F(PlayerApp, WindowShowsThePageWhoseBackLinkLeavesTheSaveRunning) {
    test::FrameDriver driver;
    const auto ui = [this] { app.ui(); };
    window.is_shown = true;
    app.fullscreen = true;
    open_quiet_page(scratch / "My video.mp4");
    start_save();
    // The first frame lays the page out; the link can be found and its centre taken only after
    // that.
    driver.frame_raw(ui);
    // Full window: no sidebar, the page's header with the title from the file name.
    EXPECT_FALSE(driver.find_item("Повторы"));
    EXPECT_TRUE(driver.drawn().has_text("My video"));
    // Moving, pressing and releasing get a frame each, because the interface compares the mouse
    // state from one frame to the next and would miss a click squeezed into one.
    driver.move_mouse(driver.item("\u2039  Библиотека").centre());
    driver.frame_raw(ui);
    driver.press();
    driver.frame_raw(ui);
    driver.release();
    driver.frame_raw(ui);
    EXPECT_FALSE(app.player);
    EXPECT_FALSE(app.fullscreen);
    EXPECT_TRUE(app.rescan);
    EXPECT_TRUE(save_reported());
    // The page closed while the previous frame was being handled, so one more is drawn before
    // looking for the sidebar.
    driver.frame_raw(ui);
    EXPECT_TRUE(driver.find_item("Повторы"));
}

TEST_F(PlayerApp, TitleComesFromTheLibraryElseFromTheFileName) {
    const fs::path titled = "/m/Clips/2025-03/clip_2025-03-12_14-05-33.mp4";
    const fs::path dated = "/m/Replays/2025-03/replay_2025-03-12_14-05-33.mp4";
    LibraryItem titled_item;
    titled_item.path = titled;
    titled_item.when = "12.03.2025, 14:05";
    titled_item.title = "Босс";
    LibraryItem dated_item;
    dated_item.path = dated;
    // The title is left empty, so the lookup has to fall back to the date text. The first item has
    // both, and there the title wins.
    dated_item.when = "12.03.2025, 14:05";
    app.clips.set_items({titled_item});
    app.replays.set_items({dated_item});
    EXPECT_EQ(open_file_title(app, titled), "Босс");
    EXPECT_EQ(open_file_title(app, dated), "12.03.2025, 14:05");
    // In neither list, so the title is the file name without its extension.
    EXPECT_EQ(open_file_title(app, "/m/Cloud/My video.mp4"), "My video");

    // Only the last extension goes, so a.b.mp4 keeps a.b. A leading dot starts a name and not an
    // extension, and the root path has no file name at all. The byte 0xFF can't occur in UTF-8, so
    // it is replaced by U+FFFD to keep the title valid text.
    const std::vector<std::pair<fs::path, std::string>> names = {
        {"/m/a.b.mp4", "a.b"},
        {"/m/noext", "noext"},
        {"/m/.hidden", ".hidden"},
        {"/m/..", ".."},
        {"/", ""},
        {"/m/bad\xFF.mp4", "bad\uFFFD"},
    };
    for (const auto& [path, title] : names) EXPECT_EQ(file_name_title(path), title) << path;
}

}  // namespace
}  // namespace kestrava
