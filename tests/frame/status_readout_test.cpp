// The status block's texts and numbers: the clock, what is recorded, the buffer line's
// tooltip, the bar's share and the state dot's pulse.
#include "main/status_readout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/encoders.h"
#include "theme/palette.h"

namespace kestrava {
namespace {

// Checks the functions that turn engine values into the block's texts, bar share and dot colour,
// without a window or a running engine. Most tests are tables of input and expected result, with
// negative, NaN, oversized and non-ASCII values among the rows. The pulse test instead steps
// through time and collects the extremes. repeat() joins whole pieces, so its count means
// characters even where one takes several bytes.
std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(StatusClockText, MinutesUpToAnHourThenHours) {
    // Fractions are cut, not rounded: 3599.99 stays 59:59 and does not become an hour. 36061 is 10
    // hours and 61 seconds, hence 10:01:01. Negative and NaN input both read as 0:00.
    const struct {
        double seconds;
        std::string text;
    } cases[] = {
        {0, "0:00"},       {75, "1:15"},
        {3599, "59:59"},   {3599.99, "59:59"},
        {3600, "1:00:00"}, {36061, "10:01:01"},
        {-3, "0:00"},      {std::numeric_limits<double>::quiet_NaN(), "0:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(status_clock_text(c.seconds), c.text) << c.seconds;
}

TEST(SourceText, MonitorTitleOrProgram) {
    // 45 letters of two bytes each. The expected 40 letters are 80 bytes, so the limit must count
    // characters.
    const std::string cyrillic45 = repeat("Ж", 45);
    const std::vector<WindowInfo> windows{
        {.title = "Браузер", .exe = "firefox", .path = "/usr/bin/firefox", .hwnd = 1, .pid = 10},
        {.title = cyrillic45, .exe = "game.exe", .path = "/games/game.exe", .hwnd = 2, .pid = 11},
        {.title = "%s%n ## 100%",
         .exe = "evil.exe",
         .path = "/games/evil.exe",
         .hwnd = 3,
         .pid = 12},
    };
    // Monitors count from 0 and are shown from 1; 0xFFFFFFFF needs a sum wider than 32 bits, or it
    // would wrap to 0. A program is matched without regard to case, and one without a window is
    // shown by its own name. The title with % and ## must come through unchanged.
    const struct {
        std::string window_exe;
        std::uint32_t monitor;
        std::string text;
    } cases[] = {
        {"", 1, "Весь экран 2"},           {"", 0xFFFFFFFF, "Весь экран 4294967296"},
        {"GAME.EXE", 0, repeat("Ж", 40)},  {"evil.exe", 0, "%s%n ## 100%"},
        {"nothere.exe", 3, "nothere.exe"},
    };
    for (const auto& c : cases) {
        Settings settings;
        settings.window_exe = c.window_exe;
        settings.monitor = c.monitor;
        EXPECT_EQ(source_text(settings, windows), c.text) << c.window_exe;
    }
}

TEST(SourceText, CutsWholeCharacters) {
    EXPECT_EQ(first_code_points("abc", 2), "ab");
    // These characters take 2, 2, 3 and 4 bytes, so a cut by bytes would split one. Asking for
    // more than there is gives the whole text.
    EXPECT_EQ(first_code_points("ёж€😀x", 4), "ёж€😀");
    EXPECT_EQ(first_code_points("ёж", 5), "ёж");
    EXPECT_EQ(first_code_points("ёж", 0), "");
}

TEST(SourceTooltip, EncoderOnlyWhileACaptureRuns) {
    Settings running;
    running.codec = "libx264";
    EXPECT_EQ(source_tooltip("Весь экран 1", std::nullopt), "Весь экран 1");
    EXPECT_EQ(source_tooltip("Весь экран 1", running), "Весь экран 1, " + encoder_label("libx264"));
}

TEST(BufferLine, TooltipAndBarShare) {
    // 45.7 s is cut to 0:45 and 120 s becomes 2 minutes; only the start of the tooltip is fixed
    // here.
    EXPECT_TRUE(buffer_tooltip({45.7, 120}).starts_with("В повтор попадёт 0:45 из 2 мин: "))
        << buffer_tooltip({45.7, 120});
    // The share stays within 0 and 1: 200 of 120 gives 1, -2 gives 0, and NaN gives 0 as well.
    // With a length of 0, 3 / 1 is capped to 1.
    const struct {
        BufferFill fill;
        float share;
    } cases[] = {
        {{45.7, 120}, 45.7f / 120},
        {{0.5, 0}, 0.5f},  // a length of 0 divides by 1
        {{3, 0}, 1},
        {{200, 120}, 1},
        {{-2, 10}, 0},
        {{std::numeric_limits<double>::quiet_NaN(), 10}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(buffer_bar_fraction(c.fill), c.share) << c.fill.seconds;
    }
}

TEST(StateDot, PulsesOnlyWhileACaptureRuns) {
    int lowest = 255;
    int highest = 0;
    for (int step = 0; step < 1000; ++step) {
        // A thousand steps of 0.013 s cover 13 s, fine enough to come close to both ends of the
        // pulse.
        const double t = step * 0.013;
        const double f = pulse_factor(true, t);
        const Color dot = state_dot_colour(EngineState::Running, f);
        ASSERT_GE(dot.a, 140) << t;
        ASSERT_LE(dot.a, 255) << t;
        lowest = std::min<int>(lowest, dot.a);
        highest = std::max<int>(highest, dot.a);
        // Straight alpha keeps the state's colour.
        const ImU32 straight = to_imgui(dot);
        // Red sits in the lowest byte, then green and blue. The fade may show in alpha alone; 1 is
        // allowed for rounding.
        EXPECT_NEAR(static_cast<int>(straight & 0xFF), 76, 1) << t;
        EXPECT_NEAR(static_cast<int>((straight >> 8) & 0xFF), 183, 1) << t;
        EXPECT_NEAR(static_cast<int>((straight >> 16) & 0xFF), 130, 1) << t;
        EXPECT_EQ(pulse_factor(false, t), 1.0);
    }
    // The loop only proves that alpha stays within its bounds; these two prove that it reaches
    // them.
    EXPECT_LE(lowest, 141);
    EXPECT_GE(highest, 254);
    EXPECT_EQ(state_dot_colour(EngineState::Stopped, 1.0), theme_color(12));
    EXPECT_EQ(state_dot_colour(EngineState::Waiting, 1.0), (Color{242, 201, 76, 255}));
}

}  // namespace
}  // namespace kestrava
