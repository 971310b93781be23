// The settings window in the frame driver: its columns at the smallest and largest
// sizes, the footer's room, navigation, closing, the shared scroll position and the
// footer's two buttons (without a capture: "Отменить"; with a capture over a fake
// FFmpeg: "Применить").
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture_engine_support.h"
#include "engine/capture_lifecycle.h"
#include "engine/replay_save.h"
#include "settings_window_fixture.h"
#include "support/notify_capture.h"
#include "support/scratch.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

// Runs the settings window frame by frame and checks its geometry, navigation, scrolling and
// footer, first without a real capture and then over live ones. The footer shows when the running
// settings and the engine's settings differ in a capture field, so tests edit one side and draw
// again. The fixture's running member fakes the capture side without any process. ApplyTest starts
// a scripted FFmpeg and ApplyDuringSaveTest a real one; both need an X display and stop their
// capture before the shared teardown.
struct SettingsWindowTest : test::SettingsWindowFixture {};

// Compares the two corners, so a wrong size shows up at the right or bottom edge. A null window
// ends this helper but not the calling test.
void expect_rect(const ImGuiWindow* w, ImVec2 min, ImVec2 max, const char* what) {
    ASSERT_NE(w, nullptr) << what;
    EXPECT_FLOAT_EQ(w->Pos.x, min.x) << what;
    EXPECT_FLOAT_EQ(w->Pos.y, min.y) << what;
    EXPECT_FLOAT_EQ(w->Pos.x + w->Size.x, max.x) << what;
    EXPECT_FLOAT_EQ(w->Pos.y + w->Size.y, max.y) << what;
}

TEST_F(SettingsWindowTest, ColumnsAtTheSmallestAndLargestWindow) {
    struct Case {
        ImVec2 display;
        float x, y, w, h;
    };
    // The window keeps 32 free on each side until it reaches 1240 × 940, then stays that size and
    // is centred. So 800 × 560 gives 736 × 496, 1304 × 1004 just reaches the limit, and 1600 ×
    // 1100 starts at ((1600 - 1240) / 2, (1100 - 940) / 2) = (180, 80).
    const Case cases[] = {
        {ImVec2(800, 560), 32, 32, 736, 496},
        {ImVec2(1304, 1004), 32, 32, 1240, 940},
        {ImVec2(1600, 1100), 180, 80, 1240, 940},
    };
    for (const Case& c : cases) {
        // A new driver for each size, so no window state carries over from the case before.
        use_display(c.display);
        frames(2);
        expect_rect(child("settings_nav"), ImVec2(c.x + 12, c.y + 16),
                    ImVec2(c.x + 248, c.y + c.h - 16), "nav");
        // For 800 × 560 the content runs from (316, 60) to (700, 516).
        expect_rect(child("settings_content"), ImVec2(c.x + 284, c.y + 28),
                    ImVec2(c.x + c.w - 68, c.y + c.h - 12), "content");
        const LoggedItem* close = item("ESC");
        ASSERT_NE(close, nullptr);
        EXPECT_FLOAT_EQ(close->min.x, c.x + c.w - 64);
        EXPECT_FLOAT_EQ(close->min.y, c.y + 20);
        EXPECT_EQ(item("Применить"), nullptr) << "no footer without a capture";
    }
}

TEST_F(SettingsWindowTest, FooterRaisesTheContentBottomAndLeavesTheNavigation) {
    frames(2);
    // Position, size and row are copied now, because the window behind the pointer changes with
    // later frames.
    const ImVec2 nav_pos = child("settings_nav")->Pos;
    const ImVec2 nav_size = child("settings_nav")->Size;
    const LoggedItem first_row = *nav_row("Запись");

    // Once this is set, each pass compares against it instead of asking the engine, which has no
    // capture here.
    running = app.engine->settings.get();
    running->fps = 30;  // the capture runs with another frame rate than the settings
    frames(2);
    // 1216 × 656 at (32, 32).
    expect_rect(child("settings_content"), ImVec2(32 + 284, 32 + 28),
                ImVec2(32 + 1216 - 68, 32 + 656 - 84), "content over the footer");
    EXPECT_EQ(child("settings_nav")->Pos.y, nav_pos.y);
    EXPECT_EQ(child("settings_nav")->Size.y, nav_size.y);
    EXPECT_EQ(nav_row("Запись")->min.y, first_row.min.y);
    const LoggedItem* apply = item("Применить");
    const LoggedItem* cancel = item("Отменить");
    ASSERT_NE(apply, nullptr);
    ASSERT_NE(cancel, nullptr);
    // The panel ends 24 from the window's right edge, the row 16 inside it.
    EXPECT_FLOAT_EQ(apply->max.x, 32 + 1216 - 24 - 16);
    EXPECT_FLOAT_EQ(apply->max.x - apply->min.x, 120);
    EXPECT_FLOAT_EQ(apply->max.y - apply->min.y, 34);
    EXPECT_FLOAT_EQ(cancel->max.x, apply->min.x - 16);
    EXPECT_NEAR(cancel->centre().y, apply->centre().y, 0.5f);
    // The panel ends 14 above the window's bottom edge and half its height is 29, which puts the
    // centre at 645. Its top is then at 616, 12 below the end of the content at 604.
    EXPECT_NEAR(apply->centre().y, 32 + 656 - 14 - 29, 0.5f) << "centred in the 58-point panel";

    running.reset();
    frames(2);
    EXPECT_EQ(item("Применить"), nullptr);
    expect_rect(child("settings_content"), ImVec2(32 + 284, 32 + 28),
                ImVec2(32 + 1216 - 68, 32 + 656 - 12), "content without the footer");
}

TEST_F(SettingsWindowTest, NavigationShowsTheNewPageInTheClicksPass) {
    frames(2);
    EXPECT_TRUE(nav_selected("Запись"));
    // Clicks the row's position and not its label, since other items may carry the same text.
    driver->click(nav_row("Общие")->centre(), draw);
    EXPECT_EQ(app.settings_page, 6);
    // The release pass already drew the General page.
    EXPECT_NE(item("Запускать вместе с системой"), nullptr);
    EXPECT_FALSE(nav_selected("О программе"));
    // Row states logged in the click's pass may predate the page change, so the highlight is
    // checked after one more frame.
    frame();
    EXPECT_TRUE(nav_selected("Общие"));
    EXPECT_FALSE(nav_selected("Запись"));
}

TEST_F(SettingsWindowTest, CloseControlClosesAndTheCardKeepsItOpen) {
    frames(2);
    const LoggedItem close = *item("ESC");
    // A point 30 left of the control at the same height, on the card but outside the control.
    click_at(ImVec2(close.min.x - 30, close.centre().y));
    EXPECT_EQ(app.settings_page, 1) << "a click on the card";
    click("ESC");
    // Page 0 means closed: the fixture's pass then skips the window altogether.
    EXPECT_EQ(app.settings_page, 0);
}

TEST_F(SettingsWindowTest, PagesShareOneScrollPositionClampedToTheContent) {
    // 800 × 360: the content column is 256 high, shorter than the About page.
    use_display(ImVec2(800, 360));
    app.settings_page = 8;
    frames(3);
    ImGuiWindow* content = child("settings_content");
    ASSERT_NE(content, nullptr);
    ASSERT_GT(content->ScrollMax.y, 0) << "the About page scrolls here";
    // Set directly on the ImGui window, which clamps it to its scroll range in the next frames.
    // The value 40 survives the change of page only if page 6 also overflows by at least 40.
    content->Scroll.y = 40;
    frames(2);
    app.settings_page = 6;
    frames(2);
    EXPECT_FLOAT_EQ(child("settings_content")->Scroll.y, 40) << "kept across pages";
    app.settings_page = 5;  // a short page: the position clamps to 0
    // ImGui takes the scroll range from the content measured in the frame before, so the clamp
    // needs more than one frame.
    frames(3);
    EXPECT_FLOAT_EQ(child("settings_content")->Scroll.y, 0);
    EXPECT_EQ(child("settings_content"), content) << "the same scroll area";
}

TEST_F(SettingsWindowTest, CancelTakesBackOnlyTheCaptureFields) {
    // Taken before the edits, so it stands for a capture that still runs with the old values.
    running = app.engine->settings.get();
    {
        // The inner block ends the lock before the frames read the same settings.
        auto s = app.engine->settings.lock();
        s->codec = "libx264";
        s->hk_key = 118;
    }
    frames(2);
    ASSERT_NE(item("Отменить"), nullptr);
    click("Отменить");
    const Settings stored = app.engine->settings.get();
    // The codec is a capture field and returns to the running value; the hotkey is not one, so its
    // edit survives.
    EXPECT_EQ(stored.codec, running->codec);
    EXPECT_EQ(stored.hk_key, 118u) << "the hotkey edit stays";
    EXPECT_TRUE(app.settings_dirty);
    frames(2);
    EXPECT_EQ(item("Отменить"), nullptr) << "the footer is gone";
}

// A capture over a fake FFmpeg that notes each start in a file and stays running.
struct ApplyTest : test::SettingsWindowFixture {
    test::NotifyCapture notes;
    fs::path bin = scratch / "bin";
    fs::path starts = scratch / "starts.log";

    void SetUp() override {
        SettingsWindowFixture::SetUp();
        // The skip comes after the shared setup because TearDown still runs for a skipped test and
        // needs that setup done.
        if (!test::x11_available()) GTEST_SKIP() << "no DISPLAY: start scripts/test-env.sh";
        fs::create_directories(bin);
        const fs::path ffmpeg =
            test::write_fake_ffmpeg(bin, "echo \"$*\" >> '" + starts.string() + "'\nexec sleep 60");
        Settings settings = test::video_only_settings(scratch / "media");
        settings.codec = "h264_nvenc";
        app.engine = test::make_engine(scratch / "config.json", ffmpeg, settings);
        // The capture must run before the test body, since without one the footer never shows.
        restart_capture(*app.engine, false);
        ASSERT_TRUE(running_settings(*app.engine).has_value()) << app.engine->status.get();
    }
    void TearDown() override {
        // Stops the sleeping process before the shared teardown. The engine may be unset if the
        // setup ended early.
        if (app.engine) stop_capture(*app.engine);
        SettingsWindowFixture::TearDown();
    }
    // The script adds a line with its arguments at each start, so lines are starts; a missing file
    // counts as 0.
    int start_count() const {
        std::ifstream in(starts);
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
};

TEST_F(ApplyTest, RestartsOnceWithTheEditedSettings) {
    // Changes the stored settings but not the running capture, and this difference brings up the
    // footer.
    app.engine->settings.lock()->fps = 24;
    frames(2);
    ASSERT_NE(item("Применить"), nullptr);
    // The fake FFmpeg notes its start once the shell gets to it.
    ASSERT_TRUE(test::wait_until([this] { return start_count() == 1; }, std::chrono::seconds(10)))
        << start_count() << " starts";
    click("Применить");
    EXPECT_TRUE(test::wait_until([this] { return start_count() == 2; }, std::chrono::seconds(10)))
        << start_count() << " starts";
    const auto now_running = running_settings(*app.engine);
    ASSERT_TRUE(now_running.has_value());
    // The whole of both settings must match, not just the edited field, or the footer could stay.
    EXPECT_EQ(*now_running, app.engine->settings.get());
    EXPECT_EQ(now_running->fps, 24u);
    frames(2);
    EXPECT_EQ(item("Применить"), nullptr);
}

// The encoder check replaces the codec after the pass took its copy: "Применить"
// must start with the replacement, not with the copy's failed encoder.
TEST_F(ApplyTest, KeepsTheCodecTheEncoderCheckSwitchedMeanwhile) {
    app.engine->settings.lock()->fps = 24;
    frames(2);
    // Runs in each pass of the click after the copies were taken, so the engine's codec can change
    // while the pass still holds the older one.
    after_copy = [this] { app.engine->settings.lock()->codec = "libx264"; };
    click("Применить");
    after_copy = nullptr;
    const auto now_running = running_settings(*app.engine);
    ASSERT_TRUE(now_running.has_value());
    EXPECT_EQ(now_running->codec, "libx264");
    EXPECT_EQ(now_running->fps, 24u);
    EXPECT_EQ(app.engine->settings.get().codec, "libx264");
}

// "Применить" while a replay is being saved from the old ring: the save still ends
// with its file, and the old ring goes only after it.
struct ApplyDuringSaveTest : test::SettingsWindowFixture {
    test::NotifyCapture notes;  // the saved replay's toast stays in the test
    fs::path media = scratch / "media";

    void SetUp() override {
        SettingsWindowFixture::SetUp();
        if (!test::x11_available()) GTEST_SKIP() << "no DISPLAY: start scripts/test-env.sh";
        // A real FFmpeg is needed here, because the test waits for actual segments and checks the
        // saved file.
        app.engine = test::make_engine(scratch / "config.json", test::real_ffmpeg(),
                                       test::video_only_settings(media));
        restart_capture(*app.engine, false);
        ASSERT_TRUE(running_settings(*app.engine).has_value()) << app.engine->status.get();
    }
    void TearDown() override {
        if (app.engine) stop_capture(*app.engine);
        SettingsWindowFixture::TearDown();
    }
    std::vector<fs::path> replays() const {
        std::vector<fs::path> found;
        for (const auto& e : fs::recursive_directory_iterator(media)) {
            const std::string path = e.path().string();
            // Files below a .cache folder are left out, so working files there are not taken for
            // saved replays.
            if (e.is_regular_file() && path.find("/.cache/") == std::string::npos &&
                e.path().extension() == ".mp4") {
                found.push_back(e.path());
            }
        }
        return found;
    }
};

TEST_F(ApplyDuringSaveTest, TheSaveEndsWithItsFileAndTheOldRingGoesAfterIt) {
    // The path is noted before the restart, while there is exactly one ring, so the old one can
    // still be told from its successor.
    const std::vector<fs::path> rings = test::ring_folders(media);
    ASSERT_EQ(rings.size(), 1u);
    const fs::path old_ring = rings[0];
    // A few segments to save.
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(old_ring / "seg0002.ts"); },
                                 std::chrono::seconds(60)));
    app.engine->settings.lock()->fps = 24;
    frames(2);
    ASSERT_NE(item("Применить"), nullptr);
    // Must come before the click, so that the save is asked of the old ring and not of the new
    // one.
    request_replay_save(app.engine, false);
    click("Применить");
    EXPECT_EQ(running_settings(*app.engine)->fps, 24u);
    if (app.engine->saves_in_flight.load() != 0) {
        EXPECT_TRUE(fs::exists(old_ring)) << "the old ring went while its save ran";
    }
    // The last check looks at the old ring without waiting again, so the folder has to be gone by
    // the time this count reads 0.
    ASSERT_TRUE(test::wait_until([&] { return app.engine->saves_in_flight.load() == 0; },
                                 std::chrono::seconds(60)));
    const std::vector<fs::path> saved = replays();
    // Exactly one file: the restart neither lost the save nor made a second one.
    ASSERT_EQ(saved.size(), 1u) << app.engine->status.get();
    EXPECT_GT(fs::file_size(saved[0]), 0u);
    EXPECT_FALSE(fs::exists(old_ring)) << "the old ring goes once its save ended";
}

}  // namespace
}  // namespace kestrava
