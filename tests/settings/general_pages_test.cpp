// The General, Appearance and About pages in the settings window: the autostart
// switch against a folder it cannot write, the toast switch acting before any
// save, theme cards and accent swatches, and FFmpeg's version read once per run
// within its time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "capture_engine_support.h"
#include "notify/notify.h"
#include "settings_window_fixture.h"
#include "support/notify_capture.h"
#include "theme/accent.h"
#include "theme/palette.h"
#include "theme/texture.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

// Clicks through the settings window's pages 6, 7 and 8 and checks both what is drawn and what
// changes in the app, the engine or on disk. Each fixture runs the shared setup first, because
// that setup leaves the window on page 1, and then picks its own page. Items are looked up in the
// driver's log of drawn frames, so a test draws before it reads one. The About tests swap in an
// engine whose FFmpeg is a shell script that logs its runs, and the script's output, exit or hang
// decides the version shown.
struct GeneralPageTest : test::SettingsWindowFixture {
    test::NotifyCapture notes;

    void SetUp() override {
        SettingsWindowFixture::SetUp();
        app.settings_page = 6;
        // Points the switch at the scratch folder, so the test never touches the real autostart
        // folder of whoever runs it.
        app.autostart_place.config_dir = scratch / "config";
        app.autostart_place.exe_path = "/usr/bin/kestrava";
        fs::create_directories(scratch / "config");
    }
};

TEST_F(GeneralPageTest, AutostartSwitchWritesTheEntryOrFlipsBackWithAWarning) {
    frames(2);
    click("Запускать вместе с системой");
    EXPECT_TRUE(app.autostart);
    EXPECT_TRUE(fs::is_regular_file(scratch / "config/autostart/kestrava.desktop"));
    click("Запускать вместе с системой");
    EXPECT_FALSE(app.autostart);
    EXPECT_FALSE(fs::exists(scratch / "config/autostart/kestrava.desktop"));
    // Both good flips are silent, so the single toast counted further down belongs to the failed
    // write.
    EXPECT_TRUE(notes.toasts().empty());

    // A regular file where the autostart folder should be.
    fs::remove_all(scratch / "config/autostart");
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // click. Nothing can be created beneath a regular file, so the write fails for root too.
    std::ofstream(scratch / "config/autostart") << "not a folder";
    click("Запускать вместе с системой");
    EXPECT_FALSE(app.autostart);
    const auto toasts = notes.toasts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].kind, ToastKind::Warning);
    EXPECT_EQ(toasts[0].text,
              "Не удалось изменить автозапуск\nНе получилось записать файл автозапуска");
    frame();
    // The state is a set of flags, hence the mask instead of a comparison.
    EXPECT_FALSE(item("Запускать вместе с системой")->state & item_state::kOn)
        << "the switch is off again";
    EXPECT_FALSE(config_written()) << "the switch is no setting";
}

TEST_F(GeneralPageTest, ToastsOffSilenceTheNextToastBeforeAnySave) {
    frames(2);
    click("Плашки на экране");
    EXPECT_FALSE(app.engine->settings.get().toasts);
    EXPECT_FALSE(config_written());
    // Drops what earlier passes raised, so the empty list below speaks for the next toast alone.
    notes.clear();
    show_toast(ToastKind::Info, "Проверка");
    EXPECT_TRUE(notes.toasts().empty());
    click("Звуковой сигнал");
    play_sound(true);
    EXPECT_TRUE(notes.tones().empty());
}

struct AppearancePageTest : test::SettingsWindowFixture {
    void SetUp() override {
        SettingsWindowFixture::SetUp();
        app.settings_page = 7;
    }
    // Theme cards (by name) drawn as selected.
    int selected_themes() const {
        int n = 0;
        for (const ThemePalette& p : kThemePalettes) {
            const LoggedItem* card = item(p.name);
            // A card that was not drawn counts as unselected, so a result of 0 means something
            // only after the cards are known to be there.
            if (card != nullptr && (card->state & item_state::kOn)) ++n;
        }
        return n;
    }
};

TEST_F(AppearancePageTest, AThemeOutOfRangeSelectsNoCardUntilOneIsClicked) {
    // Writes the value straight into the engine, since no card could choose it. The temporary
    // guard ends with the statement, before the frames read the settings.
    app.engine->settings.lock()->theme = 7;
    frames(2);
    for (const ThemePalette& p : kThemePalettes) ASSERT_NE(item(p.name), nullptr) << p.name;
    EXPECT_EQ(selected_themes(), 0);
    click(kThemePalettes[2].name);
    EXPECT_EQ(app.engine->settings.get().theme, 2u);
    frame();
    EXPECT_EQ(selected_themes(), 1);
    EXPECT_TRUE(item(kThemePalettes[2].name)->state & item_state::kOn);
}

TEST_F(AppearancePageTest, HoverShrinksAnAccentDiscAndAClickChoosesIt) {
    frames(2);
    // A copy, because the swatch is still needed after further frames have been logged.
    const LoggedItem swatch = *item(kAccents[3].name);
    const ImVec2 c = swatch.centre();
    // 10.5 from the centre, on the side away from the hover text.
    // At 10.25 from the centre the resting disc (11) covers more than the hovered one (10).
    const ImVec2 edge(c.x - 10.25f, c.y);
    // The resting disc reaches 0.75 past this point (11 - 10.25) and the hovered one ends 0.25
    // short of it (10.25 - 10), so the colour here shows the change of size.
    const Color resting = driver->drawn().colour_at(edge);
    driver->move_mouse(c);
    frames(2);
    const Color hovered = driver->drawn().colour_at(edge);
    EXPECT_LT(hovered.r, resting.r);
    EXPECT_LT(hovered.b, resting.b);
    EXPECT_EQ(driver->drawn().colour_at(c), kAccents[3].color);
    click(kAccents[3].name);
    EXPECT_EQ(app.engine->settings.get().accent, 3u);
    EXPECT_EQ(app.engine->settings.get().theme, 0u);
}

// Hands out texture ids without GL.
struct CountingTextures final : TextureBackend {
    // Ids count up from 1, so no two textures share one and 0 is never handed out.
    std::uintptr_t made = 0;
    std::uintptr_t create(int, int, std::span<const std::uint8_t>) override { return ++made; }
    void update(std::uintptr_t, int, int, std::span<const std::uint8_t>) override {}
    void destroy(std::uintptr_t) override {}
};

struct AboutPageTest : test::SettingsWindowFixture {
    fs::path bin = scratch / "bin";
    fs::path runs = scratch / "runs.log";
    CountingTextures textures;

    void SetUp() override {
        SettingsWindowFixture::SetUp();
        // The backend must be set before the first frame of the page, which fills about_info with
        // its icon.
        set_texture_backend(&textures);
        app.settings_page = 8;
        fs::create_directories(bin);
    }
    void TearDown() override {
        // The order matters: the icon goes while the backend is still set, and the backend pointer
        // is cleared before the textures member dies with the fixture.
        app.about_info.reset();
        set_texture_backend(nullptr);
        SettingsWindowFixture::TearDown();
    }
    // An engine whose FFmpeg is a script that notes each run and then runs `body`.
    void use_ffmpeg(const std::string& body) {
        // The run is logged before the body starts, so a body that exits with an error or hangs is
        // counted as well.
        const fs::path ffmpeg =
            test::write_fake_ffmpeg(bin, "echo run >> '" + runs.string() + "'\n" + body);
        app.engine = test::make_engine(scratch / "config.json", ffmpeg, default_settings());
    }
    // One line per run; a log that was never written cannot be opened and counts as 0.
    int run_count() const {
        std::ifstream in(runs);
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
};

TEST_F(AboutPageTest, FfmpegVersionFromItsFirstLine) {
    struct Case {
        std::string body;
        std::string shown;
    };
    const Case cases[] = {
        {"echo 'ffmpeg version 7.1 Copyright (c) 2000-2024 the FFmpeg developers'", "7.1"},
        {"echo 'ffmpeg version'", "не найден"},
        {"true", "не найден"},
        {"exit 1", "не найден"},
    };
    for (const Case& c : cases) {
        use_ffmpeg(c.body);
        // Makes the next frame ask the new script. Without it the second case would still read 7.1
        // from the first.
        app.about_info.reset();
        frames(2);
        ASSERT_TRUE(app.about_info.has_value());
        EXPECT_EQ(app.about_info->ffmpeg_version, c.shown) << c.body;
        EXPECT_NE(item(c.shown), nullptr) << c.body;
        EXPECT_NE(item("Linux (X11), 64 бит"), nullptr);
        EXPECT_FALSE(app.about_info->icon.empty());
    }
}

TEST_F(AboutPageTest, WithoutFfmpegItReadsNotFound) {
    app.engine = test::make_engine(scratch / "config.json", std::nullopt, default_settings());
    frames(2);
    EXPECT_EQ(app.about_info->ffmpeg_version, "не найден");
}

// A hung FFmpeg (a wrapper waiting on a lock) must not hold the window.
TEST_F(AboutPageTest, HungFfmpegIsGivenUpWithinItsLimit) {
    // exec turns the shell itself into the sleep, so ending that one process leaves no child
    // behind.
    use_ffmpeg("exec sleep 60");
    const auto start = std::chrono::steady_clock::now();
    // The version is read inside the frame, so the time of this one frame includes the whole wait.
    frame();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(6));
    EXPECT_EQ(app.about_info->ffmpeg_version, "не найден");
}

TEST_F(AboutPageTest, ASecondOpeningRunsNothing) {
    use_ffmpeg("echo 'ffmpeg version 7.1'");
    frames(2);
    // Two frames but one run: the second frame takes the version from about_info.
    ASSERT_EQ(run_count(), 1);
    app.settings_page = 1;
    frames(2);
    app.settings_page = 8;
    frames(3);
    EXPECT_EQ(run_count(), 1);
    EXPECT_NE(item("7.1"), nullptr);
}

}  // namespace
}  // namespace kestrava
