// The player page's header in the frame driver: the back link, Корзина, full window
// and the upload button, the split button of an uploaded file with a link the test
// gives, the long-title clip, and the upload panel's "not connected" row.
#include "player/player_header.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop_env.h"
#include "player/upload_panel.h"
#include "theme/accent.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "theme/text.h"
#include "theme_ui/widget_checks.h"
#include "ui/frame_driver.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;

// The same text has to come back unchanged in three places: the watch segment's hover text, the
// clipboard and the target handed to the desktop.
constexpr std::string_view kLink = "https://youtu.be/dQw4w9WgXcQ";
// The resting fill of the split button's segments. The hover shade expected below, 204, 76, 76,
// 222, is this colour times 0.87 in all four channels, rounded; the pressed shade 176, 65, 65, 191
// is it times 0.75.
constexpr Color kRed{235, 87, 87, 255};

// A player of a 20 s file whose decoders (/bin/true) start and give nothing: the
// header only reads the file and the page's fields.
Player quiet_player() {
    // The trash test compares the action's path with this one through page.player.file; the
    // external player test swaps the file for the desktop's own video before it clicks.
    return Player("/bin/true", "/m/Replays/2025-03/replay_2025-03-12_14-05-33.mp4",
                  ProbeInfo{.duration = 20.0, .width = 64, .height = 36});
}

// A test sets the fields, runs passes through the driver and then reads three things: what was
// drawn, what the header wrote into the page, and the action and next pass it asked for.
struct HeaderPasses : testing::Test {
    test::FrameDriver driver;
    PlayerPage page{quiet_player()};
    std::string title = "Повтор от 12.03.2025, 14:05";
    HostedVideo hosted;
    bool full_window = false;
    // Time moves only when a test moves it. Starting 100 s after zero leaves room to step back as
    // well as forward.
    PageClock::time_point now = PageClock::time_point{} + 100s;
    PlayerAction action;
    NextPass next;
    // Both outputs are cleared before the header runs, so they tell about the latest pass alone. A
    // test that expects an action after a click relies on the click's last pass being the one that
    // gave it.
    std::function<void()> draw = [this] {
        action = {};
        next = {};
        player_header(action, title, page, full_window, hosted, now, next);
    };

    // A new hover text shows from the second pass on (ImGui sizes it first).
    void hover(std::string_view label) {
        // Lays the item out for the page's present state, so that the centre taken next is right
        // even when the test has just changed full_window or the link.
        driver.frame(draw);
        driver.move_mouse(driver.item(label).centre());
        driver.frames(2, draw);
    }
};

TEST_F(HeaderPasses, BackLinkClosesAndTrashAsksBeforeMovingTheFile) {
    hover("\u2039  Библиотека");
    EXPECT_EQ(driver.cursor(), ImGuiMouseCursor_Hand);
    // The colours are read while the pointer rests on the link, so 12 is the link's hovered
    // colour; the slash and the title come from the same pass.
    EXPECT_EQ(driver.drawn().find_text("\u2039  Библиотека")->colour, theme_color(12));
    EXPECT_EQ(driver.drawn().find_text("/")->colour, theme_color(9));
    EXPECT_EQ(driver.drawn().find_text(title)->colour, theme_color(13));
    driver.click("\u2039  Библиотека", draw);
    EXPECT_EQ(action, (PlayerAction{PlayerAction::Kind::Close, {}}));

    hover("Trash");
    EXPECT_TRUE(driver.drawn().has_text("Удалить: переместить файл в Корзину"));
    driver.click("Trash", draw);
    // The header moves nothing itself: it hands out the file's path with a request to confirm.
    // Comparing the whole action checks the path too.
    EXPECT_EQ(action, (PlayerAction{PlayerAction::Kind::ConfirmRecycle, page.player.file}));
}

TEST_F(HeaderPasses, FullWindowButtonShowsTheWayBack) {
    struct Row {
        bool on;
        std::string_view icon;
        std::string_view hover_text;
    };
    for (const Row& row : {Row{false, "CornersOut", "Во всё окно (F)"},
                           Row{true, "CornersIn", "Показать меню (F или Esc)"}}) {
        SCOPED_TRACE(row.icon);
        full_window = row.on;
        hover(row.icon);
        EXPECT_TRUE(driver.drawn().has_text(row.hover_text));
        EXPECT_TRUE(driver.drawn().has_text("F"));
        driver.click(row.icon, draw);
        // The action carries no direction: it is the same for both rows, with an empty path.
        EXPECT_EQ(action, (PlayerAction{PlayerAction::Kind::ToggleFullWindow, {}}));
    }
}

TEST_F(HeaderPasses, UploadButtonFlipsThePanelAndShowsARunningUpload) {
    hover("На YouTube");
    EXPECT_TRUE(driver.drawn().has_text("Загрузить на ваш канал"));
    driver.click("На YouTube", draw);
    EXPECT_TRUE(page.upload_panel_open);
    driver.click("На YouTube", draw);
    EXPECT_FALSE(page.upload_panel_open);
    // The panel's flag is flipped on the page directly, so the caller gets no action to carry out.
    EXPECT_EQ(action.kind, PlayerAction::Kind::None);

    // A progress of 0 still counts as a running upload; what matters is that the optional holds a
    // value. 0.42f lies a little below 0.42, about 41.999999%, so a caption that cut the fraction
    // off instead of rounding could read 41%.
    for (const auto& [progress, caption] : std::vector<std::pair<float, std::string>>{
             {0.0f, "Загрузка 0%"}, {0.42f, "Загрузка 42%"}, {1.0f, "Загрузка 100%"}}) {
        hosted.upload_progress = progress;
        driver.frame(draw);
        EXPECT_TRUE(driver.find_item(caption)) << caption;
    }
    // An upload that ended without a link gives the plain button again.
    hosted.upload_progress.reset();
    driver.frame(draw);
    EXPECT_TRUE(driver.find_item("На YouTube"));
}

TEST_F(HeaderPasses, ActionsKeepTheirOrderFromTheRightAndALongTitleIsClipped) {
    // Sixty wide letters make the title longer than the room left beside the buttons.
    title = std::string(60, 'W') + " очень длинное название повтора";
    driver.frame(draw);
    // The empty label stands for the divider, which the loop looks up by its widget kind instead
    // of a caption.
    const std::vector<std::string_view> right_to_left = {"Trash", "", "CornersOut", "Внешний плеер",
                                                         "На YouTube"};
    // Far to the right of the display, so the first item passes and only sets the edge for the
    // next one.
    float edge = 1e9f;
    for (const std::string_view label : right_to_left) {
        const LoggedItem item =
            label.empty() ? driver.items(WidgetKind::ToolbarDivider).at(0) : driver.item(label);
        // Each item must end at least 6 points before the one to its right begins; the 0.01
        // absorbs float rounding.
        EXPECT_LE(item.max.x, edge - 6.0f + 0.01f) << label;
        edge = item.min.x;
    }
    const LoggedItem& back = driver.item("\u2039  Библиотека");
    const LoggedItem& slash = driver.item("/");
    // The item is found under the full title even when clipped. Its rectangle is what must end 6
    // points before the upload button, whose left side the loop left in edge.
    const LoggedItem& shown_title = driver.item(title);
    EXPECT_LT(back.max.x, slash.min.x);
    EXPECT_LT(slash.max.x, shown_title.min.x);
    EXPECT_LE(shown_title.max.x, edge - 6.0f + 0.01f);
    // The row ends at the window's content edge (padding 16 of a 1280 display).
    EXPECT_NEAR(driver.item("Trash").max.x, 1280.0f - 16.0f, 0.5f);
}

TEST_F(HeaderPasses, SplitButtonSegmentsColourAndActAsTheirOwn) {
    hosted.watch_link = std::string(kLink);
    driver.frame(draw);
    EXPECT_FALSE(driver.find_item("На YouTube"));
    const LoggedItem& watch = driver.item("yt_watch");
    const LoggedItem& more = driver.item("yt_more");
    // The segments share one width rule: from the left of the first to the right of the last it is
    // the caption's measured width plus 102 points.
    EXPECT_FLOAT_EQ(more.max.x - watch.min.x,
                    text_size(Family::Bold, 12.5f, "Смотреть на YouTube").x + 102.0f);
    EXPECT_FLOAT_EQ(more.max.y - more.min.y, 30.0f);
    EXPECT_TRUE(driver.drawn().has_text("Смотреть на YouTube"));

    // A point of each segment clear of its icon and caption.
    const auto sample = [this](std::string_view label) {
        // Looked up again at each call, so the point follows the latest pass.
        const LoggedItem& item = driver.item(label);
        return ImVec2(item.max.x - 3.0f, item.min.y + 3.0f);
    };
    // Looks for a drawn shape of exactly this fill at the point. The hover and pressed shades are
    // translucent, so the blended colour on screen would depend on what lies beneath.
    const auto shows = [this](ImVec2 at, Color fill) {
        return driver.drawn().first_vertex_at(at, fill) != test::DrawProbe::npos;
    };
    for (const std::string_view label : {"yt_watch", "yt_copy", "yt_more"}) {
        SCOPED_TRACE(label);
        // Parks the pointer far below the header, so that the segment is drawn at rest.
        driver.move_mouse(ImVec2(5, 700));
        driver.frame(draw);
        EXPECT_TRUE(shows(sample(label), kRed));
        driver.move_mouse(driver.item(label).centre());
        driver.frame(draw);
        EXPECT_EQ(driver.cursor(), ImGuiMouseCursor_Hand);
        EXPECT_TRUE(shows(sample(label), (Color{204, 76, 76, 222})));
        driver.press();
        driver.frame(draw);
        EXPECT_TRUE(shows(sample(label), (Color{176, 65, 65, 191})));
        // The pointer leaves before the button goes up, so the press does not become a click. A
        // finished click on the copy segment would leave it in its copied state, as the clock
        // stands still, and spoil the hover text checked at the end.
        driver.move_mouse(ImVec2(5, 700));
        driver.frame(draw);
        driver.release();
        driver.frame(draw);
    }
    hover("yt_watch");
    EXPECT_TRUE(driver.drawn().has_text(kLink));
    hover("yt_more");
    EXPECT_TRUE(driver.drawn().has_text("Удалить с YouTube"));
    hover("yt_copy");
    EXPECT_TRUE(driver.drawn().has_text("Скопировать ссылку на YouTube"));
}

TEST_F(HeaderPasses, CopyPutsTheLinkOnTheClipboardAndTurnsGreenForTwoSeconds) {
    hosted.watch_link = std::string(kLink);
    driver.click("yt_copy", draw);
    EXPECT_EQ(driver.clipboard(), kLink);
    ASSERT_TRUE(page.link_copied_at);
    // The stamp is the time passed to the header, not the real clock, which lets the rows below
    // choose the age exactly.
    EXPECT_EQ(*page.link_copied_at, now);
    const auto copy_shows = [this](Color fill) {
        const LoggedItem& item = driver.item("yt_copy");
        const ImVec2 at(item.max.x - 3.0f, item.min.y + 3.0f);
        return driver.drawn().first_vertex_at(at, fill) != test::DrawProbe::npos;
    };
    const Color green{76, 183, 130, 255};
    struct Row {
        std::chrono::milliseconds after;
        bool copied;
    };
    // The pointer stays on the segment: green wins over the hover shade.
    for (const Row& row :
         {Row{0ms, true}, Row{1999ms, true}, Row{2000ms, false}, Row{-500ms, true}}) {
        SCOPED_TRACE(row.after.count());
        // Each row counts from the stamp, so the order of the rows does not matter. The link
        // counts as copied while its age is below 2000 ms: 1999 is in, 2000 is out, and an age of
        // -500 ms, a clock that reads earlier than the stamp, is in.
        now = *page.link_copied_at + row.after;
        driver.frame(draw);
        EXPECT_EQ(copy_shows(green), row.copied);
        EXPECT_EQ(driver.drawn().has_text("Скопировано"), row.copied);
        // While the green shows, the header asks for another pass within 200 ms; otherwise it
        // would stay on the screen until the next input. Afterwards it asks for nothing.
        EXPECT_EQ(next.within,
                  row.copied ? std::optional<PageClock::duration>(200ms) : std::nullopt);
        EXPECT_EQ(link_copied(page, now), row.copied);
    }
    // Another copy starts the two seconds again.
    now += 10s;
    // The last row left the clock half a second before the stamp, so it now reads 9.5 s after it:
    // the first copy has long run out and the stamp must move.
    driver.click("yt_copy", draw);
    EXPECT_EQ(*page.link_copied_at, now);
}

TEST_F(HeaderPasses, MoreOpensThePanelWithTheDeletionOfferWhenAllowed) {
    hosted.watch_link = std::string(kLink);
    for (const bool can_delete : {true, false}) {
        SCOPED_TRACE(can_delete);
        hosted.can_delete = can_delete;
        page.upload_panel_open = false;
        // Starts as the opposite of what is expected, so the check passes only if the click writes
        // the flag, in both directions.
        page.offer_delete = !can_delete;
        driver.click("yt_more", draw);
        EXPECT_TRUE(page.upload_panel_open);
        EXPECT_EQ(page.offer_delete, can_delete);
        // It only opens the panel.
        driver.click("yt_more", draw);
        EXPECT_TRUE(page.upload_panel_open);
    }
}

TEST_F(HeaderPasses, ExternalPlayerAndWatchHandTheirTargetsToTheDesktop) {
    page.player.file = test::shell_desktop().video;
    hosted.watch_link = std::string(kLink);
    hover("Внешний плеер");
    EXPECT_TRUE(driver.drawn().has_text("Открыть во внешнем плеере"));
    // Empties the list after the hover, so the wait below counts targets of this click alone.
    test::forget_handled_targets();
    driver.click("Внешний плеер", draw);
    EXPECT_EQ(test::wait_for_handled_targets(1),
              std::vector<std::string>{test::shell_desktop().video.native()});
    // The header opens the file itself, so there is nothing left for the caller to do.
    EXPECT_EQ(action.kind, PlayerAction::Kind::None);

    test::forget_handled_targets();
    driver.click("yt_watch", draw);
    EXPECT_EQ(test::wait_for_handled_targets(1), std::vector<std::string>{std::string(kLink)});
    EXPECT_FALSE(page.upload_panel_open);
}

// The arguments are hovered, pressed and copied, in that order. Copied wins even with the other
// two set.
TEST(SplitButtonColours, FollowThePointerUnlessCopied) {
    EXPECT_EQ(hosted_segment_color(false, false, false), kRed);
    EXPECT_EQ(hosted_segment_color(true, false, false), (Color{204, 76, 76, 222}));
    EXPECT_EQ(hosted_segment_color(true, true, false), (Color{176, 65, 65, 191}));
    EXPECT_EQ(hosted_segment_color(true, true, true), (Color{76, 183, 130, 255}));
}

TEST(UploadCard, NotConnectedRowOpensTheCloudSettings) {
    test::FrameDriver driver;
    PlayerPage page{quiet_player()};
    // A default state has no connected account, which is what brings up this row.
    YouTubeState youtube;
    PlayerAction action;
    const auto draw = [&] {
        action = {};
        upload_section(youtube, action, page);
    };
    driver.frame(draw);
    EXPECT_EQ(driver.drawn().find_text("YouTube не подключён.")->colour, theme_color(10));
    const LoggedItem& button = driver.item("Подключить");
    EXPECT_FLOAT_EQ(button.max.y - button.min.y, 32.0f);
    // Sampled 4 points in from the left at half height, beside the caption, with a small colour
    // tolerance.
    EXPECT_TRUE(test::near_colour(
        driver.drawn().colour_at(ImVec2(button.min.x + 4, button.centre().y)), accent_color()));
    driver.click("Подключить", draw);
    EXPECT_EQ(action, (PlayerAction{PlayerAction::Kind::OpenCloudSettings, {}}));
}

TEST(HeaderTexts, HaveEveryGlyphInTheAtlas) {
    test::FrameDriver driver;
    // One empty pass, so that the driver has drawn before the fonts are asked for.
    driver.frame([] {});
    struct Text {
        Family family;
        float points;
        std::string_view text;
    };
    // The list is kept by hand: a new or changed caption in the header is not covered until it is
    // added here with its family and size. Of the digits, the bold 12.5 line checks just 4 and 2.
    const std::vector<Text> texts = {
        {Family::Regular, 13.0f, "\u2039  Библиотека /"},
        {Family::Bold, 12.5f, "Смотреть на YouTube Внешний плеер На YouTube Загрузка 42%"},
        {Family::Regular, 13.5f, "YouTube не подключён."},
        {Family::Bold, 13.0f, "Подключить"},
        {Family::Regular, 13.5f,
         "Удалить: переместить файл в Корзину Показать меню (F или Esc) Во всё окно (F) "
         "Открыть во внешнем плеере Загрузить на ваш канал Скопировано Скопировать ссылку на "
         "YouTube Удалить с YouTube"},
    };
    for (const Text& t : texts) {
        ImFont* f = font(t.family, t.points);
        ASSERT_NE(f, nullptr);
        const char* s = t.text.data();
        const char* end = s + t.text.size();
        while (s < end) {
            unsigned int c = 0;
            // Returns the number of bytes read, so the loop steps by characters: two bytes for a
            // Cyrillic letter, three for U+2039.
            s += ImTextCharFromUtf8(&c, s, end);
            // The ordinary lookup would answer a missing character with the fallback glyph and
            // hide the gap; this one gives null.
            EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << "U+" << std::hex << c;
        }
    }
}

}  // namespace
}  // namespace kestrava
