// The toolbar row's playback controls in the frame driver: speed, mute, the
// master volume, the time readout and the track volume rows.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "player_bars/bar_fixture.h"
#include "theme/buttons.h"

namespace kestrava::test {
namespace {

using TransportBarUi = PlayerBarTest;

// The restart is checked along with the value: a new speed needs a new run, while an input that
// leaves the speed as it was must keep the old one.
TEST_F(TransportBarUi, SpeedButtonAndKeysStepThroughTheSpeeds) {
    struct Case {
        double speed;
        const char* input;  // click, right, faster, slower
        double expected;
    };
    // A click wraps from 8 to 0.5, while the keys stop at the ends: faster stays at 8 and slower
    // at 0.5. A right click gives 1 from anywhere. A click at 3 goes down to 1.5, not up to a
    // higher speed.
    for (const Case c :
         {Case{8.0, "click", 0.5}, Case{8.0, "faster", 8.0}, Case{0.5, "slower", 0.5},
          Case{1.0, "right", 1.0}, Case{4.0, "right", 1.0}, Case{3.0, "click", 1.5},
          Case{1.5, "faster", 2.0}, Case{0.75, "slower", 0.5}}) {
        SCOPED_TRACE(testing::Message() << c.speed << "× " << c.input);
        page.player.speed = c.speed;
        // Adopted anew for each case, since a run discarded by the previous case would make this
        // one look restarted.
        FrameSender sender = watch_restarts();
        const std::string input = c.input;
        bar();
        // The button's label is the speed itself and changes with the case, so it is found by its
        // place as the second toolbar button.
        const ImVec2 at = driver.items(WidgetKind::ToolbarButton)[1].centre();
        if (input == "click") {
            driver.click(at, drawer());
        } else if (input == "right") {
            // Mouse button 1 is the right one in ImGui. Press and release each get a pass of their
            // own so that the toolbar sees both.
            driver.move_mouse(at);
            bar();
            driver.press(1);
            bar();
            driver.release(1);
            bar();
        } else {
            // One of the two flags is true here, as the input is neither a click nor a right
            // click.
            bar({.faster = input == "faster", .slower = input == "slower"});
        }
        EXPECT_EQ(page.player.speed, c.expected);
        // At 8 with "faster" the speed stays 8, so the send must still succeed; at 4 with "right"
        // it becomes 1 and the send must fail.
        EXPECT_EQ(restarted(sender), c.expected != c.speed);
        EXPECT_FALSE(page.player.is_playing()) << "a speed change keeps the player paused";
        // Takes the pointer off the row so that the next case does not begin with the button
        // hovered.
        driver.move_mouse({-1, -1});
        bar();
    }
}

// A whole speed has no decimals, as in "3×", and a fraction takes a comma, as in "0,75×". The
// caption doubles as the item's label, so finding the item checks the text.
TEST_F(TransportBarUi, SpeedCaptionIsTheSpeedWithADecimalComma) {
    page.player.speed = 3.0;
    bar();
    EXPECT_NE(driver.find_item("3×"), nullptr);
    page.player.speed = 0.75;
    hover("0,75×");
    EXPECT_TRUE(
        driver.drawn().has_text("Скорость 0,75×. Щелчок ускоряет, правая кнопка "
                                "возвращает обычную скорость. Клавиши [ и ]"));
}

// Silence has two causes. Volume 0 without mute is raised to 0.5, since unmuting alone would
// change nothing; muted at 0.8 just unmutes and keeps 0.8. An audible bar is muted and keeps its
// volume for later.
TEST_F(TransportBarUi, MuteButtonMakesASilentBarAudible) {
    struct Case {
        float volume;
        bool muted;
        const char* icon;
        const char* hover_text;
        float volume_after;
        bool muted_after;
    };
    for (const Case c : {Case{0.0f, false, "SpeakerX", "Включить звук", 0.5f, false},
                         Case{0.8f, true, "SpeakerX", "Включить звук", 0.8f, false},
                         Case{0.8f, false, "SpeakerHigh", "Выключить звук", 0.8f, true}}) {
        SCOPED_TRACE(testing::Message() << c.volume << (c.muted ? " muted" : ""));
        master_volume = c.volume;
        master_muted = c.muted;
        FrameSender sender = watch_restarts();
        hover(c.icon);
        EXPECT_TRUE(driver.drawn().has_text(c.hover_text));
        // The label is the icon of the state before the click, so it finds the button that the
        // hover pass has just drawn.
        driver.click(c.icon, drawer());
        EXPECT_EQ(master_volume.load(), c.volume_after);
        EXPECT_EQ(master_muted.load(), c.muted_after);
        EXPECT_FALSE(restarted(sender)) << "the sound output picks the values up itself";
    }
}

// The track is inset by 6 pixels on each side of the 90 pixel area, which leaves 78 pixels for the
// range 0 to 1. Positions beyond the track are clamped to its ends.
TEST_F(TransportBarUi, MasterSliderFollowsThePointerWithinItsTrack) {
    bar();
    const LoggedItem area = driver.item("Громкость");
    const float cy = area.centre().y;
    const float left = area.min.x + 6;
    const float width = area.max.x - area.min.x - 12;
    EXPECT_FLOAT_EQ(area.max.x - area.min.x, 90);
    EXPECT_FLOAT_EQ(area.max.y - area.min.y, 30);

    driver.click({left, cy}, drawer());
    EXPECT_EQ(master_volume.load(), 0.0f);
    // Two pixels from the area's edge is 4 pixels past the end of the track, so the value has to
    // be clamped to reach exactly 1.
    driver.click({area.max.x - 2, cy}, drawer());
    EXPECT_EQ(master_volume.load(), 1.0f);

    // Muted at 0.8 the slider shows nothing; dragging unmutes and takes the value.
    master_volume = 0.8f;
    master_muted = true;
    hover("Громкость");
    EXPECT_TRUE(driver.drawn().has_text("Громкость 0% (↑ и ↓)"));
    FrameSender sender = watch_restarts();
    // The press lands at 0.9 and the drag ends at 0.25, so the value must follow the pointer and
    // not stay where the button went down.
    driver.move_mouse({left + width * 0.9f, cy});
    bar();
    driver.press();
    bar();
    driver.move_mouse({left + width * 0.25f, cy});
    bar();
    EXPECT_FALSE(master_muted.load());
    // A quarter of 78 is 19.5, halfway between two pixels; a pointer cut to pixel 19 gives 0.244,
    // well within the tolerance of 1/78.
    EXPECT_NEAR(master_volume.load(), 0.25f, 1.0f / 78) << "within a pixel";
    // Far to the left of the area and below it: the slider keeps the drag while the button is held
    // and clamps to 0.
    driver.move_mouse({area.min.x - 200, cy + 100});
    bar();
    EXPECT_EQ(master_volume.load(), 0.0f) << "the drag goes on outside the area";
    driver.release();
    bar();
    EXPECT_FALSE(restarted(sender));
}

// Rounding comes before the split into hours, minutes and seconds: 59.6 becomes 60 and then 1:00,
// where rounding the seconds last would give 0:60. Likewise 3599.6 becomes 3600 and gains an hours
// field, and 3725 is 3600 + 2 × 60 + 5.
TEST_F(TransportBarUi, TimeReadoutRoundsToWholeSeconds) {
    struct Case {
        double position;
        double duration;
        const char* text;
    };
    for (const Case c : {Case{75.4, 3725, "1:15 / 1:02:05"}, Case{59.6, 59.6, "1:00 / 1:00"},
                         Case{0, 3599.6, "0:00 / 1:00:00"}}) {
        // The duration is handed over when the player is built, so each case needs a new page.
        page = PlayerPage(make_player(c.duration));
        page.player.position = c.position;
        bar();
        EXPECT_TRUE(driver.drawn().has_text(c.text)) << c.text;
    }
    // The page of the last case is still in place, and its readout text is the label to hover
    // over.
    hover("0:00 / 1:00:00");
    EXPECT_TRUE(driver.drawn().has_text("← и → перематывают на 5 секунд"));
}

// The item is named after what the button will do, so the label changes with the state and each
// step looks up the new one.
TEST_F(TransportBarUi, PlayButtonTogglesPlaybackAndNamesIt) {
    hover("Play");
    EXPECT_TRUE(driver.drawn().has_text("Смотреть"));
    driver.click("Play", drawer());
    EXPECT_TRUE(page.player.is_playing());
    // The label follows the state at drawing time, so another pass shows "Pause" after the click
    // has started playback.
    bar();
    EXPECT_NE(driver.find_item("Pause"), nullptr);
    driver.click("Pause", drawer());
    EXPECT_FALSE(page.player.is_playing());
}

// The rows are drawn alone, with two local floats in place of the player's gains, so the result of
// a drag can be read directly.
TEST_F(TransportBarUi, TrackSlidersShowPerCentUpTo200AndNeverRestart) {
    float game = 0.5f;
    float voice = 1.0f;
    auto rows = [&] { track_volume_rows(game, voice); };
    driver.frame(rows);
    ASSERT_NE(driver.find_item("50%"), nullptr);
    ASSERT_NE(driver.find_item("100%"), nullptr);
    EXPECT_TRUE(driver.drawn().has_text("Приложение"));
    EXPECT_TRUE(driver.drawn().has_text("Голос"));
    // Both items are taken before the drag, because the labels are the values and "50%" stops
    // matching once the gain changes.
    const LoggedItem game_slider = driver.item("50%");
    const LoggedItem voice_slider = driver.item("100%");
    EXPECT_LT(game_slider.max.x, voice_slider.min.x);

    FrameSender sender = watch_restarts();
    const float cy = game_slider.centre().y;
    driver.move_mouse({game_slider.min.x + 40, cy});
    driver.frame(rows);
    driver.press();
    driver.frame(rows);
    // The pointer crosses the second slider and goes 300 pixels beyond it. The first one keeps the
    // drag and stops at 2.0, and the second must not pick it up.
    driver.move_mouse({voice_slider.max.x + 300, cy});
    driver.frame(rows);
    EXPECT_EQ(game, 2.0f);
    // The label was made from the value at drawing time, so one more pass is needed before it
    // reads "200%".
    driver.frame(rows);
    EXPECT_NE(driver.find_item("200%"), nullptr);
    driver.release();
    driver.frame(rows);
    EXPECT_EQ(voice, 1.0f);
    EXPECT_FALSE(restarted(sender)) << "the page restarts the run once the button is up";
}

// At each compact level the toolbar buttons must share one top edge; a button wrapped to a second
// line would have a larger y.
TEST_F(TransportBarUi, CompactLevelsKeepTheRowOnOneLine) {
    for (std::uint8_t level : {0, 1, 2}) {
        toolbar_compact_level = level;
        bar();
        // Put back right after drawing, before any check can leave the test. The fixture does not
        // reset this value, so it would otherwise carry over to later tests.
        toolbar_compact_level = 0;
        const auto buttons = driver.items(WidgetKind::ToolbarButton);
        ASSERT_FALSE(buttons.empty());
        for (const LoggedItem& b : buttons) {
            // The plus turns the 8-bit level into an int, which prints as a number instead of a
            // character.
            EXPECT_FLOAT_EQ(b.min.y, buttons.front().min.y) << b.label << " at level " << +level;
        }
        const LoggedItem& cut = driver.item("Вырезать");
        // Compares two truths, so it also fails if the button is already 30 pixels wide at level 0
        // or 1.
        EXPECT_EQ(cut.max.x - cut.min.x == 30, level == 2) << "icon only at level 2";
    }
}

}  // namespace
}  // namespace kestrava::test
