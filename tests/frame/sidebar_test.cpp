// The sidebar in the frame driver without a running capture: the navigation, the
// bottom block's place, the source text (a hostile window title included), the
// buffer line over a ring and the save row's rules.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "engine/encoders.h"
#include "engine/engine_status.h"
#include "sidebar_fixture.h"
#include "theme/palette.h"
#include "theme/widget_log.h"
#include "youtube/account.h"
#include "youtube/cloud_index.h"

namespace kestrava {
namespace {

using std::chrono::milliseconds;
using test::SidebarFixture;

// FileTime counts ticks of 100 nanoseconds, so a second is ten million of them.
constexpr FileTime kSecond = 10'000'000;

// The state is a set of bits, so other bits may be set beside this one without changing the
// answer.
bool selected(const LoggedItem& item) { return (item.state & item_state::kOn) != 0; }

struct Sidebar : SidebarFixture {};

TEST_F(Sidebar, NavigationSetsTheTabAndOpensTheSettings) {
    // Items are looked up in what the last pass drew, so a pass has to run before the first lookup
    // or click.
    settle();
    EXPECT_TRUE(driver.drawn().has_text("Библиотека"));
    EXPECT_TRUE(driver.drawn().has_text("Программа"));
    ASSERT_TRUE(selected(*item("Повторы")));

    // Never given a value, so the file stays "being opened" until a click drops it. It must live
    // as long as the test, because destroying a promise makes its future ready with an error.
    std::promise<std::optional<ProbeInfo>> never;
    app.pending_open = PendingOpen{never.get_future(), "/media/replay_x.mp4", "повтор"};
    // Tab 0 is selected at the start and comes last here, so each click moves to a different tab:
    // 0, 1, 4, 3, 2 and back to 0.
    const struct {
        std::string label;
        std::uint64_t tab;
    } entries[] = {{"Нарезки", 1}, {"Облако", 4}, {"Избранное", 3}, {"Записи", 2}, {"Повторы", 0}};
    for (const auto& e : entries) {
        click(e.label);
        EXPECT_EQ(app.tab, e.tab) << e.label;
        EXPECT_FALSE(app.pending_open) << "a file being opened is dropped";
        // The click takes effect during a pass, so one more is drawn before the highlight is
        // checked.
        frame();
        EXPECT_TRUE(selected(*item(e.label))) << e.label;
    }
    EXPECT_EQ(app.settings_page, 0);
    EXPECT_FALSE(selected(*item("Настройки")));
    click("Настройки");
    EXPECT_EQ(app.settings_page, 1);
    frame();
    EXPECT_TRUE(selected(*item("Настройки")));
}

// Stars the first items of the list. A starred value above count simply stars them all.
std::vector<LibraryItem> library_items(std::string_view kind, int count, int starred) {
    std::vector<LibraryItem> items;
    for (int i = 0; i < count; ++i) {
        LibraryItem item;
        item.path = "/media/" + std::string(kind) + "_" + std::to_string(i) + ".mp4";
        item.star = i < starred;
        items.push_back(std::move(item));
    }
    return items;
}

// The count drawn over the right end of the labelled entry: right-aligned 12 points
// left of its right edge, centred on its middle, proportional 13 points, colour 12.
void expect_count(const SidebarFixture& side, const std::string& entry, const std::string& count) {
    SCOPED_TRACE(entry);
    const LoggedItem* nav = side.item(entry);
    ASSERT_NE(nav, nullptr);
    const float middle = nav->centre().y;
    const LoggedItem* logged = nullptr;
    for (const LoggedItem& i : side.driver.all_items()) {
        // The same digits may stand beside several entries, so the text must also cross this
        // entry's middle line and begin to the right of its left edge.
        if (i.kind == WidgetKind::Text && i.label == count && i.min.y < middle &&
            i.max.y > middle && i.min.x > nav->min.x) {
            logged = &i;
        }
    }
    ASSERT_NE(logged, nullptr) << "no count " << count;
    EXPECT_FLOAT_EQ(logged->max.x, nav->max.x - 12);
    EXPECT_NEAR(logged->centre().y, middle, 0.5f);
    int drawn = 0;
    // The log above tells where the widget was placed. This loop checks what was really drawn:
    // position, size and colour.
    for (const auto& t : side.driver.drawn().texts()) {
        if (t.utf8 != count || t.box.Min.y > middle || t.box.Max.y < middle) continue;
        // Skips text within the first 100 points of the entry, where its own label stands.
        if (t.box.Min.x < nav->min.x + 100) continue;
        ++drawn;
        EXPECT_NEAR(t.box.Max.x, nav->max.x - 12, 2);
        EXPECT_FLOAT_EQ(t.size, 13);
        EXPECT_EQ(t.colour, theme_color(12));
    }
    // Zero would mean a count that is logged but not drawn, and two a count drawn twice.
    EXPECT_EQ(drawn, 1);
}

TEST_F(Sidebar, EveryEntryShowsItsCountAlsoZero) {
    app.replays.set_items(library_items("replay", 2, 0));
    // One of the three clips is starred, which gives Favourites its 1. Of the three cloud videos
    // two belong to the linked channel UC1, so the Cloud shows 2, and no recordings are set, so
    // theirs is 0.
    app.clips.set_items(library_items("clip", 3, 1));
    Account linked;
    linked.channel = "Канал";
    linked.channel_id = "UC1";
    app.youtube.account = linked;
    *cloud_index.lock() = CloudMap{{"v1", "UC1"}, {"v2", "UC1"}, {"v3", "UC9"}};
    settle();
    expect_count(*this, "Избранное", "1");
    expect_count(*this, "Повторы", "2");
    expect_count(*this, "Записи", "0");
    expect_count(*this, "Нарезки", "3");
    expect_count(*this, "Облако", "2");

    // Without a linked channel the Cloud shows 0; a new star counts at once.
    app.youtube.account.reset();
    // Two starred replays and the one starred clip from before make 3.
    app.replays.set_items(library_items("replay", 2, 2));
    settle();
    expect_count(*this, "Облако", "0");
    expect_count(*this, "Избранное", "3");
    // The index is not part of app, so it is emptied here to keep its entries from later tests. A
    // failed assertion inside expect_count leaves just that helper, so this line is still reached.
    cloud_index.lock()->clear();
}

TEST_F(Sidebar, StatusBlockSitsAtTheFootOfThePanel) {
    settle();
    const LoggedItem* record = item("Записать");
    ASSERT_NE(record, nullptr);
    // Panel padding 10 and the block's own padding 10 below the last button.
    EXPECT_NEAR(record->max.y, kDisplayHeight - 20, 1);
    // 250 points of panel less the two paddings of 10 put the right edge at 230.
    EXPECT_EQ(record->max.x, kSideWidth - 20);
    // Settled: no pass of its own is asked for while stopped.
    EXPECT_FALSE(requested());
    // The navigation stays above the block.
    EXPECT_LT(item("Настройки")->max.y, item("Запустить")->min.y);
    EXPECT_TRUE(driver.drawn().has_text("Ctrl+F9"));
}

TEST_F(Sidebar, HostileWindowTitleIsShownVerbatim) {
    // Used as a printf format, this text would make %s and %n read arguments that don't exist. As
    // an ImGui label it would lose everything from "##" on.
    const std::string hostile = "%s%n ## 100%";
    app.windows = {
        {.title = hostile, .exe = "game.exe", .path = "/g/game.exe", .hwnd = 7, .pid = 9}};
    // The case differs from the window's "game.exe" on purpose: the title is shown just if names
    // are matched without regard to case.
    app.engine->settings.lock()->window_exe = "GAME.EXE";
    settle();
    const auto shown = driver.drawn().find_text(hostile);
    ASSERT_TRUE(shown.has_value());
    hover(shown->box.GetCenter());
    int copies = 0;
    for (const auto& t : driver.drawn().texts()) copies += t.utf8 == hostile ? 1 : 0;
    EXPECT_EQ(copies, 2) << "the line and its tooltip";
}

TEST_F(Sidebar, LongTitleIsCutToFortyCharactersInTheTooltip) {
    std::string title;
    // This letter takes two bytes in UTF-8, so forty characters are 80 bytes. A cut made by bytes
    // would give a different text.
    for (int i = 0; i < 45; ++i) title += "Щ";
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "Щ";
    app.windows = {{.title = title, .exe = "Game.exe", .path = "/g/Game.exe", .hwnd = 7, .pid = 9}};
    app.engine->settings.lock()->window_exe = "game.EXE";
    settle();
    // The line is cut at the block's edge; the tooltip shows the whole source text.
    const LoggedItem* line = nullptr;
    // The log holds the whole source text of the line, already limited to forty characters, even
    // though less of it is visible.
    for (const LoggedItem& i : driver.all_items()) {
        if (i.kind == WidgetKind::Text && i.label == forty) line = &i;
    }
    ASSERT_NE(line, nullptr);
    // Points near the left end, which lies in the part of the line that is visible.
    hover(ImVec2(line->min.x + 20, line->centre().y));
    EXPECT_TRUE(driver.drawn().has_text(forty));
    EXPECT_FALSE(driver.drawn().has_text(title));
}

// A live ring without a process, 45.7 s old by the engine's wall clock.
struct SidebarOverRing : SidebarFixture {
    // Stands still unless a test changes it, so the ring doesn't age while passes run and the
    // times shown stay exact.
    FileTime wall = 133'500'000'000'000'000;
    void SetUp() override {
        // Has to run first: the settings are read from the engine it provides, and that engine is
        // then replaced by one with the fixed clock.
        SidebarFixture::SetUp();
        Settings settings = app.engine->settings.get();
        settings.buffer_secs = 120;
        settings.codec = "libx264";
        EngineClocks clocks;
        clocks.wall = [this] { return wall; };
        app.engine = std::make_shared<Engine>(scratch / "config.json", std::nullopt,
                                              LoadedSettings{settings, false}, clocks);
        CaptureSession session;
        session.settings = settings;
        session.ring = scratch / "ring";
        // Multiplying before dividing keeps the tenth in whole numbers: 457,000,000 ticks are 45.7
        // s, which the line shows as 0:45, dropping the fraction.
        session.start = wall - 457 * kSecond / 10;
        // Equal to the start, so the ring counts as not saved from yet.
        session.last_save = session.start;
        app.engine->capture.set(std::move(session));
    }
};

TEST_F(SidebarOverRing, BufferLineEndsWithFilledSlashLength) {
    settle();
    const auto filled = driver.drawn().find_text("0:45");
    const auto length = driver.drawn().find_text("/ 2:00");
    ASSERT_TRUE(filled && length);
    EXPECT_NEAR(length->box.Max.x, kSideWidth - 20, 1);
    EXPECT_LT(filled->box.Max.x, length->box.Min.x);
    // The two parts are separate texts, so the gap is measured from the end of one to the start of
    // the other.
    EXPECT_LT(length->box.Min.x - filled->box.Max.x, 6) << "one blank between them";
    hover(filled->box.GetCenter());
    bool tip = false;
    for (const auto& t : driver.drawn().texts()) {
        // Just the start is compared, which leaves the rest of the tooltip free to change.
        tip = tip || t.utf8.starts_with("В повтор попадёт 0:45 из 2 мин");
    }
    EXPECT_TRUE(tip);
    // The source's tooltip names the encoder of the running capture.
    hover(driver.drawn().find_text("Весь экран 1")->box.GetCenter());
    EXPECT_TRUE(driver.drawn().has_text("Весь экран 1, " + encoder_label("libx264")));
}

TEST_F(SidebarOverRing, HotkeyChipsOfTheLinuxDefaults) {
    settle();
    EXPECT_TRUE(driver.drawn().has_text("Ctrl+Shift+F10"));
    EXPECT_TRUE(driver.drawn().has_text("Ctrl+Shift+F9"));
    // Around a save the label stands alone, without the chip.
    save_state = save_button_state("Сохранено: /m/replay.mp4", {});
    settle();
    EXPECT_NE(item("Сохранено"), nullptr);
    EXPECT_FALSE(driver.drawn().has_text("Ctrl+Shift+F10"));
    // The record chip stays, since the save state concerns the save row alone.
    EXPECT_TRUE(driver.drawn().has_text("Ctrl+Shift+F9"));
}

TEST_F(SidebarOverRing, SaveRowIsShownButDisabledWhileSaving) {
    // Set directly, so the row can be tested without a save really running.
    save_state = save_button_state("Сохраняю…", {});
    settle();
    const LoggedItem* saving = item("Сохраняю…");
    ASSERT_NE(saving, nullptr);
    EXPECT_FALSE(saving->enabled);
    // The engine holds a capture here, so there is nothing to start.
    EXPECT_EQ(item("Запустить"), nullptr);

    // Back to the state worked out from the engine's status, which reports no save.
    save_state.reset();
    settle();
    ASSERT_NE(item("Сохранить повтор"), nullptr);
    EXPECT_TRUE(item("Сохранить повтор")->enabled);
}

TEST_F(Sidebar, FailedSaveShowsTheReasonAlsoWhileDisabled) {
    // Waiting for a program: the save row is there, with nothing to save.
    app.engine->waiting_for.set("game.exe");
    // The words around the name make the button state a failure, and the conversions in between
    // must come through unchanged in the tooltip.
    const std::string reason = "Запись ждёт game.exe, %s%n сохранять нечего";
    set_status(*app.engine, reason);
    settle();
    const LoggedItem* failed = item("Не сохранено");
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(failed->enabled);
    // ImGui by default doesn't report a disabled item as hovered, so the reason appears just if
    // the sidebar allows for that.
    hover(failed->centre());
    EXPECT_TRUE(driver.drawn().has_text(reason));
}

}  // namespace
}  // namespace kestrava
