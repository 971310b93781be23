// The window's interim frame follows the theme and accent settings at once.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

#include "main/app.h"
#include "support/scratch.h"
#include "theme/accent.h"
#include "theme/palette.h"
#include "ui/frame_driver.h"

namespace kestrava::test {
namespace {

// A window that is shown and focused and ignores the other requests, but keeps every background
// colour set on it, so that repeated calls can be counted.
struct BackgroundWindow final : WindowPort {
    std::vector<std::uint32_t> backgrounds;
    bool shown() const override { return true; }
    bool iconified() const override { return false; }
    bool focused() const override { return true; }
    void hide() override {}
    void show() override {}
    void show_iconic() override {}
    void iconify() override {}
    void restore() override {}
    void focus() override {}
    bool take_close_request() override { return false; }
    void set_background(std::uint32_t rgb) override { backgrounds.push_back(rgb); }
};

TEST(AppThemeTest, ChangedSettingsRestyleTheWindowOnce) {
    ScratchDir scratch;
    FrameDriver driver;
    // The clock stands still, so the schedule does not depend on real time.
    RepaintSchedule schedule{[] { return RepaintSchedule::Clock::time_point{}; }};
    BackgroundWindow window;
    App app;
    EngineOptions options;
    options.config_path = scratch / "config.json";
    options.exe_dir = scratch / "none";
    app.engine = new_engine(std::move(options));
    // The app gets plain pointers to the window and the schedule. Both are declared before it and
    // so outlive it.
    app.window = &window;
    app.schedule = &schedule;

    {
        // The block releases the settings lock before the frame is drawn.
        auto settings = app.engine->settings.lock();
        settings->theme = 7;  // kept as stored, painted as "Полночь"
        settings->accent = 9;
    }
    driver.frame_raw([&] { app.ui(); });
    // The indices are published exactly as stored, even though both lie beyond what is painted.
    EXPECT_EQ(theme_index.load(), 7u);
    EXPECT_EQ(accent_index.load(), 9u);
    EXPECT_EQ(window.backgrounds, (std::vector<std::uint32_t>{0x08090a}));
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_WindowBg]),
              IM_COL32(0x12, 0x13, 0x16, 255));
    // Accent 9 is painted with the same colour as accent 5.
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_Header]),
              to_imgui(accent_at(5).color));
    // The middle of the display shows the same colour that was handed to the window.
    EXPECT_EQ(driver.drawn().colour_at(ImVec2(640, 360)), (Color{0x08, 0x09, 0x0a, 255}));

    driver.frame_raw([&] { app.ui(); });
    EXPECT_EQ(window.backgrounds.size(), 1u) << "unchanged settings change nothing";

    // The lock is a temporary and is released at the end of this statement, before the next frame.
    app.engine->settings.lock()->theme = 0;
    driver.frame_raw([&] { app.ui(); });
    EXPECT_EQ(window.backgrounds.back(), 0x1a1a1cu);
    EXPECT_EQ(driver.drawn().colour_at(ImVec2(640, 360)), (Color{0x1a, 0x1a, 0x1c, 255}));
}

}  // namespace
}  // namespace kestrava::test
