// The picker's pure rules: placement of a picture in the still, pixel conversions,
// the icon property, the one-window-per-program filter, the cards and what a
// choice does to the settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/preview_pixels.h"
#include "sources/source_items.h"

namespace kestrava {
namespace {

// The picture is scaled by the smaller of 384/w and 216/h and centred. For 200 × 100 that is 1.92,
// giving 384 × 192 with (216 - 192) / 2 = 12 rows above. For 1282 × 1010 the height decides: the
// width becomes 274 and the left edge (384 - 274) / 2 = 55. A zero side gives an empty placement.
TEST(SourceRules, PlacementOfAPictureInTheStill) {
    struct Case {
        std::uint32_t w, h;
        PreviewPlacement want;
    };
    const Case cases[] = {
        {200, 100, {0, 12, 384, 192}},
        {1282, 1010, {55, 0, 274, 216}},
        {1920, 1080, {0, 0, 384, 216}},
        {1, 1, {84, 0, 216, 216}},
        {0, 100, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preview_placement(c.w, c.h), c.want) << c.w << "x" << c.h;
    }
}

// Blue and red swap places, so 1, 2, 3 becomes 3, 2, 1. A still is opaque whatever the fourth byte
// says, while an icon with alpha keeps that byte, here 4, 0 and 9.
TEST(SourceRules, PixelConversions) {
    const std::vector<std::uint8_t> bgra = {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 9};
    EXPECT_EQ(preview_rgba(bgra),
              (std::vector<std::uint8_t>{3, 2, 1, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
    EXPECT_EQ(icon_rgba(bgra, true),
              (std::vector<std::uint8_t>{3, 2, 1, 4, 0, 0, 0, 0, 0, 0, 0, 9}));
    // Without alpha only pure black becomes transparent.
    EXPECT_EQ(icon_rgba(bgra, false),
              (std::vector<std::uint8_t>{3, 2, 1, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The picture is enlarged 96 times to 384 × 192, so red fills columns 0 to 191, blue columns 192
// to 383, and the rows start at 12.
TEST(SourceRules, ScalerAveragesBandsIntoThePlacement) {
    // 4 × 2 picture: left half red, right half blue, fed as two one-row bands.
    PreviewScaler scaler(4, 2);
    // On a little-endian machine this word lies in memory as 0, 0, 255, 0, which is red in BGRA
    // order.
    const std::uint32_t red = 0x00FF0000u;
    const std::uint32_t blue = 0x000000FFu;
    const std::uint32_t row[] = {red, red, blue, blue};
    const auto bytes = std::as_bytes(std::span(row));
    const std::span<const std::uint8_t> pixels(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               bytes.size());
    // The 16 is the length of one row in bytes, 4 pixels of 4 bytes. The two calls differ only in
    // the row where the band starts, 0 and then 1.
    scaler.add_band(0, 0, 4, 1, pixels, 16);
    scaler.add_band(0, 1, 4, 1, pixels, 16);
    const std::vector<std::uint8_t> still = scaler.finish();
    ASSERT_EQ(still.size(), kPreviewBytes);
    const PreviewPlacement& p = scaler.placement();
    ASSERT_EQ(p, (PreviewPlacement{0, 12, 384, 192}));
    // Pixels lie row by row, 4 bytes each: (10, 100) starts at byte (100 * 384 + 10) * 4 = 153640.
    // The size check above keeps these reads inside the still.
    auto at = [&](std::uint32_t x, std::uint32_t y) {
        const std::size_t i = (std::size_t{y} * kPreviewWidth + x) * 4;
        return std::vector<std::uint8_t>(still.begin() + static_cast<long>(i),
                                         still.begin() + static_cast<long>(i) + 4);
    };
    EXPECT_EQ(at(10, 100), (std::vector<std::uint8_t>{0, 0, 255, 255}));  // BGRA red
    EXPECT_EQ(at(300, 100), (std::vector<std::uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(at(100, 5), (std::vector<std::uint8_t>{0, 0, 0, 255}));  // the black band above
    // A pixel on the border of both halves is their average.
    EXPECT_EQ(at(191, 50)[2], 255);
}

// Builds one icon as the property holds it: width, height, then w * h ARGB words, all of the same
// colour. The product is widened first so that it cannot wrap at 32 bits.
std::vector<std::uint32_t> icon_words(std::uint32_t w, std::uint32_t h, std::uint32_t argb) {
    std::vector<std::uint32_t> words = {w, h};
    words.resize(2 + std::size_t{w} * h, argb);
    return words;
}

TEST(SourceRules, IconProperty) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> words;
        std::optional<std::vector<std::uint8_t>> first_pixel;  // RGBA, none: no icon
    };
    // The two sizes have different colours, so the first pixel tells which one was used: green for
    // 16, half-transparent red for 48.
    std::vector<std::uint32_t> two = icon_words(16, 16, 0xFF00FF00u);
    const std::vector<std::uint32_t> big = icon_words(48, 48, 0x80FF0000u);
    // Several icons simply follow one another in the property, each with its own width and height
    // in front.
    two.insert(two.end(), big.begin(), big.end());
    std::vector<std::uint32_t> cut = icon_words(16, 16, 0xFF00FF00u);
    // The header still promises 256 pixels but only 255 follow, so reading by the header alone
    // would run past the end.
    cut.pop_back();
    // The expected pixels are RGBA while the words are ARGB, so 0x80FF0000 becomes 255, 0, 0, 128.
    // An icon whose alpha is zero throughout is taken as having none: its black turns transparent
    // and 0x00123456 becomes opaque.
    const Case cases[] = {
        {"16 and 48: the 48 scaled down", two, std::vector<std::uint8_t>{255, 0, 0, 128}},
        {"only 16: scaled up", icon_words(16, 16, 0xFF0000FFu),
         std::vector<std::uint8_t>{0, 0, 255, 255}},
        {"zero alpha: black transparent, colours opaque", icon_words(32, 32, 0x00000000u),
         std::vector<std::uint8_t>{0, 0, 0, 0}},
        {"zero alpha colour", icon_words(32, 32, 0x00123456u),
         std::vector<std::uint8_t>{0x12, 0x34, 0x56, 255}},
        {"too few words", cut, std::nullopt},
        {"side above 512", icon_words(513, 1, 0xFFFFFFFFu), std::nullopt},
        {"zero side", std::vector<std::uint32_t>{0, 16}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto icon = icon_from_wm_words(c.words);
        // Once both sides agree on whether there is an icon, the skip below also guards the read
        // of first_pixel.
        ASSERT_EQ(icon.has_value(), c.first_pixel.has_value()) << c.name;
        if (!icon) continue;
        ASSERT_EQ(icon->size(), kIconBytes) << c.name;
        EXPECT_EQ(std::vector<std::uint8_t>(icon->begin(), icon->begin() + 4), *c.first_pixel)
            << c.name;
    }
}

// The path is built from exe, so a test can predict it: "game.exe" gives "/opt/game.exe".
WindowInfo window(std::string exe, std::uint32_t id, std::string title = "t") {
    return {std::move(title), exe, "/opt/" + exe, id, 1};
}

// The first window of each program stays and the order is kept, so ids 1, 3 and 5 remain. The pair
// with "É" and "é" fails if only ASCII letters are lowered.
TEST(SourceRules, OneWindowPerProgramInFullLowerCase) {
    const std::vector<WindowInfo> kept =
        filter_windows({window("Game.exe", 1), window("game.exe", 2), window("ÉCLAIR.EXE", 3),
                        window("éclair.exe", 4), window("other", 5)});
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].hwnd, 1u);
    EXPECT_EQ(kept[1].hwnd, 3u);
    EXPECT_EQ(kept[2].hwnd, 5u);
}

TEST(SourceRules, Cards) {
    Settings working;
    // Upper case on purpose: the card of "game.exe" must still count as selected. "gamex.exe" must
    // not, as the whole name has to match and not just its start.
    working.window_exe = "GAME.EXE";
    std::string long_title;
    // Each letter takes two bytes in UTF-8, so the title has 140 bytes and the expected 120 are 60
    // whole letters.
    for (int i = 0; i < 70; ++i) long_title += "Ж";
    const auto windows =
        window_source_items({window("game.exe", 7, long_title), window("gamex.exe", 8)}, working);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].label, long_title.substr(0, 120));
    EXPECT_TRUE(windows[0].selected);
    EXPECT_FALSE(windows[1].selected);
    EXPECT_EQ(windows[0].preview_key, PreviewKey::window(7));
    EXPECT_EQ(windows[0].program_path, "/opt/game.exe");
    // The choice carries the window's own spelling of the name, not the one in the settings.
    EXPECT_EQ(windows[0].choice, SourceChoice(ChooseWindow{"game.exe"}));

    const std::vector<Monitor> monitors = {{"A", 0, 0, 2560, 1440}, {"B", 2560, 0, 1920, 1080}};
    auto screens = monitor_source_items(monitors, working);
    EXPECT_EQ(screens[0].label, "Экран 1 (2560 × 1440)");
    EXPECT_FALSE(screens[0].selected);  // a window is chosen
    // The monitor number counts only while no window is chosen. It starts at 0 and the label at 1,
    // so monitor 1 is the second card.
    working.window_exe.clear();
    working.monitor = 1;
    screens = monitor_source_items(monitors, working);
    EXPECT_FALSE(screens[0].selected);
    EXPECT_TRUE(screens[1].selected);
    EXPECT_EQ(screens[1].choice, SourceChoice(ChooseMonitor{1}));
    EXPECT_FALSE(screens[1].program_path.has_value());
}

// The size must fit the kind of key: 384 * 216 * 4 = 331776 bytes for a monitor or window still,
// 32 * 32 * 4 = 4096 for a program icon. Each size is refused under the other kind, and so is an
// empty result.
TEST(SourceRules, ResultsOfTheWrongSizeAreNotImages) {
    EXPECT_TRUE(preview_usable({PreviewKey::monitor(0), 384, std::vector<std::uint8_t>(331776)}));
    EXPECT_TRUE(preview_usable({PreviewKey::exe("/x"), 32, std::vector<std::uint8_t>(4096)}));
    EXPECT_FALSE(preview_usable({PreviewKey::monitor(0), 384, std::vector<std::uint8_t>(4096)}));
    EXPECT_FALSE(preview_usable({PreviewKey::window(1), 384, {}}));
    EXPECT_FALSE(preview_usable({PreviewKey::exe("/x"), 32, std::vector<std::uint8_t>(331776)}));
}

TEST(SourceRules, ApplyingAChoice) {
    Settings monitor_source;
    monitor_source.window_exe = "";
    monitor_source.monitor = 0;
    monitor_source.system_audio = false;
    monitor_source.audio_follows_video = false;
    // The two starting points differ in the chosen window and in the system sound, which is off
    // for the monitor and on for the game.
    Settings game = monitor_source;
    game.window_exe = "Game.exe";
    game.system_audio = true;

    struct Case {
        const char* name;
        SourceChoice choice;
        Settings start;
        bool running;
        SourceChoiceOutcome want;
        std::string window_exe;
        std::uint32_t monitor;
        bool audio_follows_video;
    };
    // The flags stand for restart, relisting the windows and opening the settings, in that order.
    // Choosing the same window again asks for no restart while running but does when stopped.
    // Choosing monitor 0 again still restarts, because the system sound goes from off to on.
    const Case cases[] = {
        {"window over a monitor, running",
         ChooseWindow{"Game.exe"},
         monitor_source,
         true,
         {true, true, false},
         "Game.exe",
         0,
         false},
        {"same window again, running",
         ChooseWindow{"Game.exe"},
         game,
         true,
         {false, true, false},
         "Game.exe",
         0,
         false},
        {"same window again, stopped",
         ChooseWindow{"Game.exe"},
         game,
         false,
         {true, true, false},
         "Game.exe",
         0,
         false},
        {"monitor over a window", ChooseMonitor{1}, game, true, {true, true, false}, "", 1, false},
        {"audio follows video",
         ChooseAudioFollowsVideo{true},
         game,
         true,
         {true, true, false},
         "Game.exe",
         0,
         true},
        {"only the system sound turned on",
         ChooseMonitor{0},
         monitor_source,
         true,
         {true, true, false},
         "",
         0,
         false},
        {"settings",
         OpenRecordingSettings{},
         monitor_source,
         false,
         {false, false, true},
         "",
         0,
         false},
    };
    for (const Case& c : cases) {
        Settings working = c.start;
        // The choice changes working, while c.start stays untouched as the state to compare with.
        const SourceChoiceOutcome got = apply_source_choice(c.choice, working, c.start, c.running);
        EXPECT_EQ(got.restart_after, c.want.restart_after) << c.name;
        EXPECT_EQ(got.relist_windows, c.want.relist_windows) << c.name;
        EXPECT_EQ(got.open_settings, c.want.open_settings) << c.name;
        EXPECT_EQ(working.window_exe, c.window_exe) << c.name;
        EXPECT_EQ(working.monitor, c.monitor) << c.name;
        EXPECT_EQ(working.audio_follows_video, c.audio_follows_video) << c.name;
        // Every choice here turns the system sound on except opening the settings, which must
        // leave it as it was.
        EXPECT_EQ(working.system_audio, !c.want.open_settings || c.start.system_audio) << c.name;
    }
}

}  // namespace
}  // namespace kestrava
