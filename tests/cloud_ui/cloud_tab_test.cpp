// The library's Cloud tab through the frame driver: its four states, the rows'
// geometry, busy rows, the clicks and what the library page does with them, and
// the thumbnails' textures.
#include "youtube/cloud_tab.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "main/app.h"
#include "main/library_page.h"
#include "theme/palette.h"
#include "theme/texture.h"
#include "ui/frame_driver.h"
#include "youtube/cloud_video.h"
#include "youtube/youtube_state.h"

namespace kestrava {
namespace {

// Hands out texture ids without GL and counts them.
struct CountingTextures final : TextureBackend {
    // Counts creations, not living textures: destroy does not lower it. The count doubles as the
    // id, so ids start at 1 and no two are alike.
    std::uintptr_t made = 0;
    std::uintptr_t create(int, int, std::span<const std::uint8_t>) override { return ++made; }
    void update(std::uintptr_t, int, int, std::span<const std::uint8_t>) override {}
    void destroy(std::uintptr_t) override {}
};

RgbaImage grey_image() {
    // 192 × 108 pixels of 4 bytes, 82,944 in all, the size of the row's thumbnail area. Each byte
    // is 128, alpha included.
    return RgbaImage{192, 108, std::vector<std::uint8_t>(192 * 108 * 4, 128)};
}

CloudVideo video(std::string id, std::string title, bool with_image = true) {
    CloudVideo v;
    v.id = std::move(id);
    v.title = std::move(title);
    v.date_text = "12.03.2025";
    v.duration_text = "1:05";
    v.privacy_label = "По ссылке";
    // Without an image the field stays empty, and the row draws its placeholder and gets no
    // texture.
    if (with_image) v.thumbnail = grey_image();
    return v;
}

Account account() {
    Account a;
    a.channel = "Канал К";
    a.channel_id = "UCk";
    a.refresh_token = "rt";
    a.scope = "https://www.googleapis.com/auth/youtube";
    return a;
}

struct CloudTab : ::testing::Test {
    CountingTextures textures;
    test::FrameDriver driver;
    YouTubeState youtube;
    std::map<std::string, Texture> thumbs;
    // Holds the result of the latest pass only. An action is reported in the single pass of its
    // click, so a test has to read it before drawing again.
    CloudTabResult last;
    std::function<void()> draw = [this] { last = cloud_tab(youtube, thumbs); };

    CloudTab() { set_texture_backend(&textures); }
    ~CloudTab() override {
        // The textures have to go while the backend is still installed. Left to the member's own
        // destructor, they would be released after this body, when the backend is already null.
        thumbs.clear();
        set_texture_backend(nullptr);
    }
    void connect() { youtube.account = account(); }
    // Replaces the whole list with vid0 to vid(n-1), each with a newly made image, much as a fresh
    // fetch would.
    void rows(int n) {
        youtube.cloud_videos.clear();
        for (int i = 0; i < n; ++i) {
            youtube.cloud_videos.push_back(
                video("vid" + std::to_string(i), "Ролик " + std::to_string(i)));
        }
    }
    void set_fetching(bool on) {
        if (on) {
            // An empty fetch object is enough: its presence alone is what the tab takes for a
            // running refresh.
            youtube.list_fetch.emplace();
        } else {
            youtube.list_fetch.reset();
        }
    }
    void set_busy(const std::string& id) {
        CloudVideoJob job;
        job.video_id = id;
        // The job carries only an id, which decides the row that is drawn as busy.
        youtube.cloud_job = std::move(job);
    }
    bool shown(std::string_view label) const { return driver.find_item(label) != nullptr; }
    int count(std::string_view label) const {
        int n = 0;
        // Compares whole labels, so "Смотреть" does not count the pictures labelled "Смотреть на
        // YouTube". It sees logged items, not drawn text.
        for (const LoggedItem& item : driver.all_items()) n += item.label == label ? 1 : 0;
        return n;
    }
};

// The first three values after the name set up the tab; the rest say what must be visible.
struct StateCase {
    const char* name;
    bool connected;
    int rows;
    bool fetching;
    bool refresh;     // "Обновить" shown
    bool count_line;  // "N шт. на канале «…»"
    bool error_line;
    bool rows_shown;
    bool loading;
    bool empty_hint;
    bool settings_button;
};

TEST_F(CloudTab, ShowsOneOfFourStates) {
    const StateCase cases[] = {
        // Rows kept from before a sign-out are not shown, nor the error.
        {"not connected", false, 2, false, false, false, false, false, false, false, true},
        {"rows", true, 2, false, true, true, true, true, false, false, false},
        {"rows while refreshing", true, 2, true, false, true, true, true, false, false, false},
        {"loading", true, 0, true, false, false, true, false, true, false, false},
        {"empty", true, 0, false, true, false, true, false, false, true, false},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        youtube.account.reset();
        if (c.connected) connect();
        rows(c.rows);
        // Set in each case, the signed-out one too, so that the missing error line there shows the
        // text being held back and not merely absent.
        youtube.cloud_error = "Не удалось получить список роликов: тест";
        set_fetching(c.fetching);
        driver.frames(2, draw);
        EXPECT_EQ(shown("Обновить"), c.refresh);
        // The number can be fixed at 2 because the cases that show this line have two rows.
        EXPECT_EQ(shown("2 шт. на канале «Канал К»"), c.count_line);
        EXPECT_EQ(shown(youtube.cloud_error), c.error_line);
        // Delete buttons stand for rows here: two rows give two buttons, and a hidden list gives
        // none.
        EXPECT_EQ(count("Удалить"), c.rows_shown ? c.rows : 0);
        EXPECT_EQ(shown("Загружаю список роликов…"), c.loading);
        EXPECT_EQ(shown("Здесь появятся ролики, загруженные на YouTube из Kestrava. Загрузить "
                        "ролик — кнопка со стрелкой на плитке повтора, записи или нарезки."),
                  c.empty_hint);
        EXPECT_EQ(shown("Открыть настройки"), c.settings_button);
        EXPECT_TRUE(shown("Облако"));
    }
}

TEST_F(CloudTab, NotConnectedLeadsToTheSettingsAndRefreshStartsNothingByItself) {
    driver.frames(2, draw);
    driver.click("Открыть настройки", draw);
    // The tab only reports the wish in its result; opening the settings is left to the page that
    // draws it.
    EXPECT_TRUE(last.open_settings);
    EXPECT_FALSE(youtube.list_fetch.has_value());
}

TEST_F(CloudTab, ThumbnailAreaAndDurationBadge) {
    connect();
    youtube.cloud_videos = {video("vid0", "Без картинки", false)};
    driver.frames(2, draw);
    const LoggedItem& thumb = driver.item("Смотреть на YouTube");
    EXPECT_FLOAT_EQ(thumb.max.x - thumb.min.x, 192);
    EXPECT_FLOAT_EQ(thumb.max.y - thumb.min.y, 108);
    // The badge's box ends 4 inside the area's right and bottom edges; the placeholder
    // shows around it.
    const Color placeholder = driver.drawn().colour_at(ImVec2(thumb.min.x + 20, thumb.min.y + 20));
    EXPECT_EQ(placeholder, theme_color(0));
    // Distances are measured inwards from the picture's bottom right corner. Samples at 4.5 and
    // 3.5 lie half a point on either side of the badge's edge at 4, so a shift of one point
    // changes one of them.
    const auto badge_at = [&](float dx, float dy) {
        return driver.drawn().colour_at(ImVec2(thumb.max.x - dx, thumb.max.y - dy));
    };
    EXPECT_NE(badge_at(4.5f, 8), placeholder);  // inside the right edge
    EXPECT_EQ(badge_at(3.5f, 8), placeholder);
    EXPECT_NE(badge_at(12, 4.5f), placeholder);  // inside the bottom edge
    EXPECT_EQ(badge_at(12, 3.5f), placeholder);
    // The text sits 4 right of the box's left edge and 2 below its top.
    const auto text = driver.drawn().find_text("1:05");
    ASSERT_TRUE(text);
    EXPECT_NEAR(text->colour.r, 255, 1);
    EXPECT_LT(text->box.Max.x, thumb.max.x - 4);
    EXPECT_LT(text->box.Max.y, thumb.max.y - 4);
}

TEST_F(CloudTab, TitleOnOneLineMetaLineWithoutEmptyParts) {
    connect();
    // Sixty wide letters overflow the column, and the ending "конец" is what the cut has to
    // remove.
    CloudVideo long_title = video("vid0", std::string(60, 'W') + " конец");
    CloudVideo bare = video("vid1", "Коротко");
    bare.date_text.clear();
    bare.privacy_label.clear();
    youtube.cloud_videos = {long_title, bare};
    driver.frames(2, draw);
    // The item is logged under the full title even though the text on screen is shortened, so the
    // lookup uses the uncut string.
    const LoggedItem& title = driver.item(long_title.title);
    const LoggedItem& watch = driver.item("Смотреть");
    EXPECT_LE(title.max.x, watch.min.x) << "the title runs under the buttons";
    // Starts false, so the test also fails when no drawn text begins with the title's letters.
    bool cut = false;
    for (const test::DrawnText& t : driver.drawn().texts()) {
        if (t.utf8.starts_with("WWW")) {
            cut = t.utf8.ends_with("…");
            EXPECT_LE(t.box.Max.x, title.max.x + 1);
            EXPECT_LT(t.box.Max.y - t.box.Min.y, 30) << "one line";
        }
    }
    EXPECT_TRUE(cut);
    EXPECT_TRUE(shown("12.03.2025 · 1:05 · По ссылке"));
    // The bare row's meta line is its duration alone (the badge draws it too).
    EXPECT_EQ(count("1:05"), 1);
}

TEST(CloudTabColumn, IsWhatIsLeftMinus420ButAtLeast120) {
    struct Case {
        float beside;
        float column;
    };
    // 1000 - 420 = 580 is used as it is, and 540 - 420 = 120 just meets the minimum. 539 would
    // give 119 and 200 would give -220, so both are raised to 120.
    for (const Case& c : {Case{1000, 580}, Case{540, 120}, Case{539, 120}, Case{200, 120}}) {
        EXPECT_FLOAT_EQ(cloud_text_column_width(c.beside), c.column) << c.beside;
    }
}

TEST(CloudTabColumn, NarrowWindowKeepsA120PointColumn) {
    CountingTextures textures;
    set_texture_backend(&textures);
    {
        // A window of 700 less the picture's 192 leaves at most 508 beside it, and 508 - 420 = 88,
        // so the minimum of 120 has to apply. The inner scope destroys the driver and the textures
        // before the backend is taken away.
        test::FrameDriver narrow(test::FrameDriver::Options{.display = {700, 720}});
        YouTubeState youtube;
        youtube.account = account();
        youtube.cloud_videos = {video("vid0", "Ролик")};
        std::map<std::string, Texture> thumbs;
        narrow.frames(2, [&] { cloud_tab(youtube, thumbs); });
        const LoggedItem& title = narrow.item("Ролик");
        EXPECT_FLOAT_EQ(title.max.x - title.min.x, 120);
    }
    set_texture_backend(nullptr);
}

TEST_F(CloudTab, BusyRowShowsASpinnerAndTheOthersKeepTheirButtons) {
    connect();
    rows(3);
    set_busy("vid1");
    driver.frames(2, draw);
    EXPECT_EQ(count("Удалить"), 2);
    EXPECT_EQ(count("Переименовать"), 2);
    // The second argument counts items with the same label from 0. All three rows have a picture,
    // so 1 is the busy row here, but that row has no delete button, so for "Удалить" 1 is already
    // the third row.
    const LoggedItem& busy_thumb = driver.item("Смотреть на YouTube", 1);
    const LoggedItem& other_delete = driver.item("Удалить", 1);  // the third row's
    EXPECT_GT(other_delete.min.y, busy_thumb.max.y);
    // The spinner's arc in palette colour 11 at the row's right end.
    const float right = driver.item("Удалить", 0).max.x;
    const float centre_y = (busy_thumb.min.y + busy_thumb.max.y) / 2;
    bool arc = false;
    // Searches a box 17 wide and 18 high at the row's end in half-point steps and stops at the
    // first match. The arc's position changes as it turns, so no single point can be relied on; a
    // difference below 8 per channel still counts.
    for (float x = right - 17; x <= right && !arc; x += 0.5f) {
        for (float y = centre_y - 9; y <= centre_y + 9 && !arc; y += 0.5f) {
            const Color c = driver.drawn().colour_at(ImVec2(x, y));
            arc = std::abs(c.r - theme_color(11).r) < 8 && std::abs(c.g - theme_color(11).g) < 8 &&
                  std::abs(c.b - theme_color(11).b) < 8;
        }
    }
    EXPECT_TRUE(arc);
}

TEST_F(CloudTab, ButtonsAndThumbnailSetTheRowAction) {
    connect();
    rows(2);
    driver.frames(2, draw);
    struct Case {
        const char* label;
        int nth;
        CloudRowAction::Kind kind;
        const char* id;
        const char* title;
    };
    // The number picks the row among equal labels. A watch action comes with an empty title, while
    // rename and delete carry the row's title for their dialogs.
    const Case cases[] = {
        {"Смотреть", 1, CloudRowAction::Kind::Watch, "vid1", ""},
        {"Переименовать", 0, CloudRowAction::Kind::Rename, "vid0", "Ролик 0"},
        {"Удалить", 1, CloudRowAction::Kind::Delete, "vid1", "Ролик 1"},
        {"Смотреть на YouTube", 0, CloudRowAction::Kind::Watch, "vid0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        driver.click(c.label, draw, c.nth);
        // Copied because the next pass overwrites last.
        CloudTabResult clicked = last;
        // The click lands in the pass of the release.
        ASSERT_TRUE(clicked.action);
        EXPECT_EQ(clicked.action->kind, c.kind);
        EXPECT_EQ(clicked.action->video_id, c.id);
        EXPECT_EQ(clicked.action->title, c.title);
        driver.frame(draw);
    }
}

TEST_F(CloudTab, HoveredThumbnailShowsTheHandAndTheTooltip) {
    connect();
    rows(1);
    driver.frames(2, draw);
    driver.move_mouse(driver.item("Смотреть на YouTube").centre());
    driver.frames(3, draw);
    EXPECT_EQ(driver.cursor(), ImGuiMouseCursor_Hand);
    // The picture's label is not drawn on the row itself, so finding it among the drawn texts
    // means that the tooltip is open.
    EXPECT_TRUE(driver.drawn().has_text("Смотреть на YouTube"));
}

TEST_F(CloudTab, RowWithoutAUsableIdHasNoActions) {
    connect();
    // Three ids that are turned down: an empty one, one with a slash, and one of 65 characters.
    // The rows are still listed, only without anything to act on.
    youtube.cloud_videos = {video("", "Без id"), video("a/b", "Косая черта"),
                            video(std::string(65, 'a'), "Длинный id")};
    driver.frames(2, draw);
    EXPECT_EQ(count("Удалить"), 0);
    EXPECT_EQ(count("Смотреть"), 0);
    EXPECT_EQ(count("Смотреть на YouTube"), 3);  // the pictures are there
    for (int row = 0; row < 3; ++row) {
        driver.move_mouse(driver.item("Смотреть на YouTube", row).centre());
        driver.frames(3, draw);
        EXPECT_NE(driver.cursor(), ImGuiMouseCursor_Hand) << row;
        EXPECT_FALSE(driver.drawn().has_text("Смотреть на YouTube")) << row;
        // A click on the picture must be ignored as well, since the picture is the one part of
        // such a row that still looks like a working one.
        driver.click("Смотреть на YouTube", draw, row);
        EXPECT_FALSE(last.action) << row;
    }
}

TEST_F(CloudTab, OneTexturePerIdMadeOnlyForDrawnRows) {
    connect();
    rows(3);
    youtube.cloud_videos.push_back(video("vid3", "Без картинки", false));
    driver.frames(3, draw);
    // Four rows but three textures: the row without an image makes none and gets no entry in the
    // map.
    EXPECT_EQ(textures.made, 3u);
    EXPECT_EQ(thumbs.size(), 3u);
    // A new fetch brings new images of the same videos: their textures stay.
    rows(3);
    driver.frames(2, draw);
    EXPECT_EQ(textures.made, 3u);

    rows(5000);
    driver.frames(2, draw);
    const std::uintptr_t at_top = textures.made;
    // vid0 to vid2 already have textures from before, so only the other rows in view may add to
    // the count, and 8 is the ceiling for those.
    EXPECT_LE(at_top, 3u + 8u);
    float row_pitch = 0;
    {
        const LoggedItem& first = driver.item("Смотреть на YouTube", 0);
        const LoggedItem& second = driver.item("Смотреть на YouTube", 1);
        // Measured between neighbouring rows, so the scroll distance below follows the layout
        // instead of a fixed height.
        row_pitch = second.min.y - first.min.y;
    }
    ASSERT_GT(row_pitch, 108);
    bool scrolled = false;
    const std::function<void()> scroll_then_draw = [&] {
        // Scrolling has to happen inside a pass, while the list's window is current, and ImGui
        // applies the target when that window next begins; hence the three passes. It is done
        // once, and 4000 row heights bring vid4000 into view.
        if (!scrolled) ImGui::SetScrollY(row_pitch * 4000);
        scrolled = true;
        draw();
    };
    driver.frames(3, scroll_then_draw);
    EXPECT_TRUE(thumbs.contains("vid4000"));
    // Had the rows that were scrolled past been given textures too, the count would have grown by
    // thousands.
    EXPECT_LE(textures.made - at_top, 8u) << "only the visible rows get textures";
}

// The library page's tab 4 carries out the row actions.
struct CloudPage : ::testing::Test {
    CountingTextures textures;
    test::FrameDriver driver;
    App app;
    Settings settings;
    std::function<void()> draw = [this] { library_page(app, settings, 20159); };

    // Tab 4 is the Cloud tab. The old error text is set so that the tests can tell an action that
    // empties it from one that leaves it alone.
    CloudPage() {
        set_texture_backend(&textures);
        app.tab = 4;
        app.youtube.account = account();
        app.youtube.cloud_videos = {video("vid0", "Первый"), video("vid1", "Второй")};
        app.youtube.error_text = "Прошлая ошибка";
        driver.frames(2, draw);
    }
    ~CloudPage() override {
        // As in the fixture above, the app's textures are dropped before the backend is removed,
        // because app itself is destroyed only after this body.
        app.cloud_thumbs.clear();
        set_texture_backend(nullptr);
    }
};

TEST_F(CloudPage, DeleteEmptiesTheErrorTextBeforeItsDialog) {
    // Index 1 is the second row, which also shows that the dialog gets the clicked row's id and
    // title and not the first one's.
    driver.click("Удалить", draw, 1);
    ASSERT_TRUE(app.dialog);
    const auto* dialog = std::get_if<Dialog::DeleteCloudVideo>(&*app.dialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->id, "vid1");
    EXPECT_EQ(dialog->title, "Второй");
    EXPECT_EQ(app.youtube.error_text, "");
}

TEST_F(CloudPage, RenameKeepsTheErrorText) {
    driver.click("Переименовать", draw, 0);
    ASSERT_TRUE(app.dialog);
    const auto* dialog = std::get_if<Dialog::RenameOnYoutube>(&*app.dialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->id, "vid0");
    EXPECT_EQ(dialog->title, "Первый");
    // Unlike delete, opening the rename dialog leaves an earlier error in place.
    EXPECT_EQ(app.youtube.error_text, "Прошлая ошибка");
}

TEST_F(CloudPage, OpenSettingsShowsTheCloudPage) {
    // Without an account the page turns to its signed-out view, the only one with the settings
    // button; the frames below draw it before the click.
    app.youtube.account.reset();
    driver.frames(2, draw);
    driver.click("Открыть настройки", draw);
    EXPECT_EQ(app.settings_page, 5);
    EXPECT_FALSE(app.dialog);
}

}  // namespace
}  // namespace kestrava
