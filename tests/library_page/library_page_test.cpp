// The library page in the frame driver: the header actions of each tab, the
// summary and the empty tabs' hints, the Cloud tab before a channel can be linked,
// and what the tiles' choices and the dialogs' confirmations do to the files.
#include "main/library_page.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gallery/favourites.h"
#include "library_fixture.h"
#include "main/library_actions.h"
#include "ui/frame_driver.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::stamp_days_ago;

// Draws the page pass by pass over the fixture's application object and checks what each step
// leaves in the views, the files, their records, the dialog and the toasts. Tests of the page's
// looks put items straight into the kind views; tests of files write them with add_file and then
// run scan(), which brings them into the views. The delete actions only open a dialog when
// clicked, and the confirming functions are then called directly. Tabs go by number: 0 replays, 1
// clips, 2 recordings, 3 favourites gathered from starred items of the kind views, 4 the cloud.
LibraryItem item_of(const fs::path& path, std::uint64_t size, bool star = false) {
    LibraryItem item;
    item.path = path;
    item.when = "05.03.2024, 18:05";
    item.date = "05.03.2024";
    item.day = 19787;
    item.size = size;
    item.star = star;
    return item;
}

// The draw function reads the settings and the application object anew in each pass, so what a
// test changes between passes shows in the next one.
struct LibraryPage : test::LibraryFixture {
    test::FrameDriver driver;
    std::function<void()> draw = [this] {
        schedule.begin_pass();
        library_page(app, settings());
    };
    void passes(int n = 2) { driver.frames(n, draw); }
    bool shown(const std::string& label) const { return driver.find_item(label) != nullptr; }
    // Button 1 is the right one in Dear ImGui. A frame after each step lets the page see hover,
    // press and release as separate states.
    void right_click(ImVec2 at) {
        driver.move_mouse(at);
        driver.frame(draw);
        driver.press(1);
        driver.frame(draw);
        driver.release(1);
        driver.frame(draw);
    }
};

TEST_F(LibraryPage, HeaderActionsByTab) {
    struct Case {
        const char* name;
        std::uint64_t tab;
        std::vector<bool> stars;  // the tab's items
        bool open_folder, delete_all;
    };
    // Deleting all needs an unstarred file in the tab, so an empty tab and one with stars only
    // both go without it; favourites offer neither action.
    const Case cases[] = {
        {"replays with an unstarred file", 0, {true, false}, true, true},
        {"empty clips", 1, {}, true, false},
        {"recordings all starred", 2, {true, true}, true, false},
        {"favourites", 3, {true}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LibraryItem> items;
        for (std::size_t i = 0; i < c.stars.size(); ++i) {
            items.push_back(
                item_of(media / ("replay_2024-03-05_18-05-0" + std::to_string(i) + ".mp4"), 1000,
                        c.stars[i]));
        }
        // The rows share one application object, so items left by an earlier row are cleared;
        // otherwise the starred recordings of the third row could turn up among the favourites.
        app.replays.set_items({});
        app.recordings.set_items({});
        tab_view(app, c.tab == 3 ? 0 : c.tab).set_items(items);
        app.tab = c.tab;
        passes();
        ASSERT_TRUE(shown(std::string(c.tab == 3   ? "Избранное"
                                      : c.tab == 2 ? "Записи"
                                      : c.tab == 1 ? "Нарезки"
                                                   : "Повторы")));
        EXPECT_EQ(shown("Открыть папку"), c.open_folder);
        EXPECT_EQ(shown("Удалить все"), c.delete_all);
        if (c.open_folder) {
            EXPECT_NEAR(driver.item("Открыть папку").max.x, 1280 - 16, 0.5) << "at the right edge";
        }
        if (c.delete_all) {
            EXPECT_LT(driver.item("Удалить все").max.x, driver.item("Открыть папку").min.x);
        }
    }
}

TEST_F(LibraryPage, SummaryAndTheHintsOfEmptyTabs) {
    {
        // The braces end the lock before passes() reads the settings again.
        auto s = app.engine->settings.lock();
        s->hk_ctrl = true;
        s->hk_alt = true;
        s->hk_shift = false;
        s->hk_key = 121;  // F10
    }
    passes();
    EXPECT_TRUE(shown("Нажмите Ctrl+Alt+F10 в игре, чтобы сохранить повтор."));
    EXPECT_FALSE(driver.drawn().has_text("0 шт., 0 МБ")) << "no summary on an empty tab";

    // 1000000 + 2000000 + 700000 bytes are 3.7 MB, shown rounded as 4.
    app.replays.set_items({item_of(media / "replay_2024-03-05_18-05-01.mp4", 1000000),
                           item_of(media / "replay_2024-03-05_18-05-02.mp4", 2000000),
                           item_of(media / "replay_2024-03-05_18-05-03.mp4", 700000)});
    passes();
    EXPECT_TRUE(shown("3 шт., 4 МБ"));
    EXPECT_FALSE(shown("Нажмите Ctrl+Alt+F10 в игре, чтобы сохранить повтор."));

    // A changed copy, handed straight to empty_tab_text; the application's settings stay as they
    // were. Tab 2 takes its shortcut from the rk_ fields, where the hint above came from the hk_
    // ones.
    Settings s = settings();
    s.rk_ctrl = false;
    s.rk_alt = false;
    s.rk_shift = true;
    s.rk_key = 120;  // F9
    EXPECT_EQ(empty_tab_text(2, s),
              "Нажмите Shift+F9, чтобы начать запись, и ещё раз, чтобы остановить. Длина записи "
              "не ограничена.");
}

TEST_F(LibraryPage, CloudTabPointsToTheSettingsUntilAChannelCanBeLinked) {
    app.tab = 4;
    passes();
    EXPECT_TRUE(shown("Облако"));
    EXPECT_TRUE(
        shown("YouTube не подключён. Подключите канал в настройках, на странице "
              "«Облако», — здесь появятся загруженные ролики."));
    EXPECT_FALSE(driver.drawn().has_text("Обновить"));
    driver.click("Открыть настройки", draw);
    EXPECT_EQ(app.settings_page, 5);
}

TEST_F(LibraryPage, DeleteAllAsksThenTrashesTheUnstarredFiles) {
    const fs::path a = add_file("Clips", "clip_" + stamp_days_ago(5) + ".mp4");
    const fs::path b = add_file("Clips", "clip_" + stamp_days_ago(6) + ".mp4");
    const fs::path kept =
        add_file("Clips", "clip_" + stamp_days_ago(7) + ".mp4", 1000, Meta{"", "", true});
    scan();
    app.tab = 1;
    passes();
    driver.click("Удалить все", draw);
    ASSERT_TRUE(app.dialog.has_value());
    ASSERT_TRUE(std::holds_alternative<Dialog::DeleteAll>(*app.dialog));
    EXPECT_EQ(std::get<Dialog::DeleteAll>(*app.dialog).tab, 1u);
    // The click has only asked, so both files still count: two of add_file's default 1000 bytes
    // make 2000, and the starred one is counted apart.
    const TabCounts counts = library_tab_counts(app, 1);
    EXPECT_EQ(counts.count, 2u);
    EXPECT_EQ(counts.bytes, 2000u);
    EXPECT_EQ(counts.favourites, 1u);

    confirm_delete_all(app, Dialog::DeleteAll{1});
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(paths(app.clips), std::vector<fs::path>{kept});
    // A second run finds only the starred file left, so it moves nothing and reports 0.
    confirm_delete_all(app, Dialog::DeleteAll{1});
    EXPECT_EQ(toast_texts(),
              (std::vector<std::string>{"В Корзине: 2\nВосстановить можно из Корзины",
                                        "В Корзине: 0\nВосстановить можно из Корзины"}))
        << "the count is told also when nothing went";
}

TEST_F(LibraryPage, StarClickWritesTheRecordAndAFileWithoutOneWarns) {
    const fs::path path = add_file("Replays", "replay_" + stamp_days_ago(1) + ".mp4", 1000,
                                   Meta{"Cave Run", "", false});
    scan();
    passes();
    driver.click(path.filename().string(), draw, 1);  // the second logged item: the star
    // Only the star may change; the rest of the record has to survive the rewrite.
    EXPECT_EQ(read_meta(path), (Meta{"Cave Run", "", true}));
    EXPECT_TRUE(app.replays.items()[0].star);
    EXPECT_FALSE(app.pending_open.has_value()) << "the star is not a click on the tile";

    // No such file was made, so its record cannot be written. The single toast also shows that the
    // star click before it raised none.
    toggle_star(app, media / "Replays" / "gone.mp4");
    ASSERT_EQ(notes.toasts().size(), 1u);
    EXPECT_EQ(notes.toasts()[0].kind, ToastKind::Warning);
    EXPECT_EQ(notes.toasts()[0].text,
              "Не удалось сохранить\nДиск без поддержки расширенных атрибутов (флешка exFAT) или "
              "файл недоступен");
    EXPECT_TRUE(app.replays.items()[0].star) << "the views are unchanged";
}

TEST_F(LibraryPage, MenuOpenedOnAFileActsOnThatFileAfterANewerOneComesFirst) {
    const fs::path x = add_file("Replays", "replay_" + stamp_days_ago(2) + ".mp4");
    scan();
    passes();
    right_click(driver.item(x.filename().string()).centre());
    passes(1);
    ASSERT_TRUE(shown("Удалить в Корзину"));

    // A scan result puts a newer file where X was.
    const fs::path newer = add_file("Replays", "replay_" + stamp_days_ago(0) + ".mp4");
    // Without this request a scan starts only after more than 30 seconds or for a new media
    // folder, and scan() would fail for want of a running one.
    app.rescan = true;
    scan();
    ASSERT_EQ(paths(app.replays), (std::vector<fs::path>{newer, x}));
    // The menu stays open over the new order. Had it kept a place in the list instead of the path,
    // the action would now fall on the newer file.
    passes(1);
    driver.click("Удалить в Корзину", draw);
    ASSERT_TRUE(app.dialog.has_value());
    auto* move = std::get_if<Dialog::MoveToRecycleBin>(&*app.dialog);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->path, x);

    EXPECT_TRUE(confirm_move_to_recycle_bin(app, *move));
    EXPECT_FALSE(fs::exists(x));
    EXPECT_EQ(paths(app.replays), std::vector<fs::path>{newer});
}

TEST_F(LibraryPage, RenameTakesTheCurrentTitleAndSavesItTrimmed) {
    const fs::path path = add_file("Recordings", "record_" + stamp_days_ago(1) + ".mp4", 1000,
                                   Meta{"", "Было", false});
    scan();
    carry_out_tile_action(app, TileAction{TileAction::Rename, path});
    ASSERT_TRUE(app.dialog.has_value());
    ASSERT_TRUE(std::holds_alternative<Dialog::Rename>(*app.dialog));
    EXPECT_EQ(std::get<Dialog::Rename>(*app.dialog).title, "Было");

    // The trim has to cover the no-break space as well as blanks, tabs and line ends, and leave
    // the spaces between the words alone.
    confirm_rename(app, Dialog::Rename{path, " \t Босс с первой попытки\u00a0\n"});
    EXPECT_EQ(read_meta(path).title, "Босс с первой попытки");
    EXPECT_EQ(app.recordings.items()[0].title, "Босс с первой попытки");
}

TEST_F(LibraryPage, FavouritesTabFollowsTheStarsOfTheKindTabs) {
    const fs::path replay =
        add_file("Replays", "replay_2024-03-05_18-05-07.mp4", 1000, Meta{"", "", true});
    const fs::path clip =
        add_file("Clips", "clip_2024-03-05_18-05-07.mp4", 1000, Meta{"", "", true});
    // Newer than the other two but without a star, so it must not appear among the favourites.
    add_file("Clips", "clip_2024-03-06_18-05-07.mp4");
    scan();
    app.tab = 3;
    passes();
    EXPECT_EQ(paths(app.favourites), (std::vector<fs::path>{replay, clip}))
        << "one stamp: the replay first";
    EXPECT_TRUE(shown(replay.filename().string()));
    // No scan runs in between: the passes alone bring the favourites in line with the changed
    // star.
    toggle_star(app, replay);
    passes();
    EXPECT_EQ(paths(app.favourites), std::vector<fs::path>{clip});
}

}  // namespace
}  // namespace kestrava
