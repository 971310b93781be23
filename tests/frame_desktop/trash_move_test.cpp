// Moving files to the trash from the window: the confirmed dialog and the
// application object's bookkeeping, with the test desktop's trash in its XDG data
// home on the same disk as the files, and a /dev/shm file the trash refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "app_fixture.h"
#include "desktop_env.h"
#include "main/dialog_step.h"
#include "main/frame_pass.h"
#include "ui/frame_driver.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Clock;

// Moves real files to the test desktop's trash, first through the confirmed dialog and then
// through recycle_items directly. The tests compare the disk with the application's notes: the
// recycled list with its times, the rescan flag, the retitled list and a pending open. Files come
// from a folder of the test's own, or from /dev/shm for the case the trash refuses. draw runs just
// the dialog step, so no other part of a pass changes these notes.
struct TrashMoves : test::AppFixture {
    test::FrameDriver driver;
    fs::path folder;
    fs::path shm_file;
    std::function<void()> draw = [this] {
        FramePass pass;
        dialog_step(app, pass);
    };

    void SetUp() override {
        AppFixture::SetUp();
        // Cleared so that a later true can only come from the move under test.
        app.rescan = false;
        // Named after the running test, so tests do not meet each other's files.
        folder = test::shell_desktop().files /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(folder);
        // The pid keeps test processes that run at the same time from sharing this file.
        shm_file = fs::path("/dev/shm") / ("kestrava-test-" + std::to_string(getpid()) + ".mp4");
    }
    void TearDown() override {
        // With an error code the removals report a failure instead of throwing, so the base's
        // TearDown is still reached.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        fs::remove(shm_file, ignored);
        AppFixture::TearDown();
    }

    fs::path file(const std::string& name) {
        const fs::path path = folder / name;
        // The content is the file's own name, which spares the tests making up data.
        test::write_bytes(path, name);
        return path;
    }
    // A trashed item has two parts, the file itself and its .trashinfo record, and both must be
    // there. The lookup is by name, so it holds only while the trash has not had to rename the
    // file; names should be new to it.
    static bool in_trash(const fs::path& path) {
        const fs::path trash = test::shell_desktop().data_home / "Trash";
        return fs::exists(trash / "files" / path.filename()) &&
               fs::exists(trash / "info" / (path.filename().string() + ".trashinfo"));
    }
    // A probe that never answers, for `path`.
    void pending(const fs::path& path) {
        app.pending_open =
            PendingOpen{std::promise<std::optional<ProbeInfo>>().get_future(), path, "повтор"};
    }
    void confirm() {
        // The dialog must have been drawn before its button can be clicked.
        driver.frames(2, draw);
        driver.click("Удалить в Корзину", draw);
    }
};

TEST_F(TrashMoves, ConfirmedMoveTrashesTheFileNotesItAndCloses) {
    const fs::path path = file("replay_2026-01-02_03-04-05.mp4");
    // Two entries, so the test can see that only the trashed file leaves the list.
    app.retitled = {path, folder / "other.mp4"};
    app.dialog = Dialog::MoveToRecycleBin{path};
    // The same file written another way: the probe's answer no longer matters.
    pending(fs::path(folder.string() + "//") / path.filename());
    confirm();
    EXPECT_FALSE(app.dialog);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(in_trash(path));
    ASSERT_EQ(app.recycled.size(), 1u);
    EXPECT_EQ(app.recycled[0].first, path);
    EXPECT_EQ(app.recycled[0].second, now);
    EXPECT_TRUE(app.rescan);
    EXPECT_EQ(app.retitled, std::vector<fs::path>{folder / "other.mp4"});
    // The pending path was written with a doubled slash, so a comparison of the raw strings would
    // have kept it.
    EXPECT_FALSE(app.pending_open);
}

TEST_F(TrashMoves, ConfirmedMoveLeavesTheOpeningOfAnotherFile) {
    const fs::path path = file("clip_2026-01-02_03-04-05.mp4");
    app.dialog = Dialog::MoveToRecycleBin{path};
    pending(folder / "replay_2026-01-02_03-04-05.mp4");
    confirm();
    EXPECT_FALSE(app.dialog);
    // Only the opening of the trashed file is dropped; one for another file goes on.
    EXPECT_TRUE(app.pending_open);
}

TEST_F(TrashMoves, FileTheTrashRefusesStaysAndTheDialogShowsTheFailure) {
    test::write_bytes(shm_file, "keep me");
    app.dialog = Dialog::MoveToRecycleBin{shm_file};
    pending(shm_file);
    confirm();
    // A refused move changes nothing but the dialog, which stays open and marked as failed: the
    // file, the notes and the pending open are as before.
    ASSERT_TRUE(app.dialog);
    EXPECT_TRUE(std::get<Dialog::MoveToRecycleBin>(*app.dialog).failed);
    EXPECT_EQ(test::read_bytes(shm_file), "keep me");
    EXPECT_TRUE(app.recycled.empty());
    EXPECT_FALSE(app.rescan);
    EXPECT_TRUE(app.pending_open);
    // The failure is known only after the click, so one more pass draws its message.
    driver.frame(draw);
    EXPECT_TRUE(driver.find_item(
        "Не удалось переместить файл в Корзину: на этом диске её нет или файл недоступен."));
}

TEST_F(TrashMoves, RecycleItemsCountsWhatWentAndNotesEachWithItsTime) {
    const fs::path first = file("replay_1.mp4");
    const fs::path second = file("replay_2.mp4");
    const fs::path missing = folder / "never_there.mp4";
    test::write_bytes(shm_file, "keep me");
    // first is already noted with an older time; the move must replace that entry, not add a
    // second one, and leave the other alone.
    app.recycled = {{first, now - 1h}, {folder / "earlier.mp4", now - 1h}};
    // The clock moves on between the moves: each entry takes its own time.
    int reads = 0;
    // Each reading of the clock is 1 ms later than the one before. The expected times 0, 1 and 2
    // ms therefore also show that the refused file takes no reading.
    RepaintSchedule ticking{[&] { return now + std::chrono::milliseconds(reads++); }};
    app.schedule = &ticking;

    // A file that is already gone counts as moved: first, missing and second make 3, and only the
    // refused one is left out.
    EXPECT_EQ(app.recycle_items({first, shm_file, missing, second}), 3u);
    EXPECT_TRUE(in_trash(first));
    EXPECT_TRUE(in_trash(second));
    EXPECT_EQ(test::read_bytes(shm_file), "keep me");
    const std::vector<std::pair<fs::path, Clock::time_point>> expected = {
        {folder / "earlier.mp4", now - 1h},
        {first, now},
        {missing, now + 1ms},
        {second, now + 2ms},
    };
    EXPECT_EQ(app.recycled, expected);
    EXPECT_TRUE(app.rescan);
    // ticking is a local and ends with the test body, while TearDown still has the app; the
    // fixture's schedule has to be back by then.
    app.schedule = &schedule;
}

}  // namespace
}  // namespace kestrava
