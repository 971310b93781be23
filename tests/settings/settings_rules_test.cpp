// The settings window's pure rules: when the footer shows, what "Применить" hands to
// the engine, and the FFmpeg version word of the About page.
#include "main/settings_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kestrava {
namespace {

// Checks the settings window's decisions as plain function calls, with no window and no capture. A
// table of single-field edits drives the footer rule: each edit is made to a fresh copy of the
// running settings, and its flag is the expected answer. Small case tables cover the codec choice
// on apply and the version word, and the navigation table is flattened into one string so that
// order, grouping and page numbers are compared at once.
struct FieldEdit {
    const char* name;
    std::function<void(Settings&)> edit;
    bool restarts;  // a capture parameter
};

// Each edit has to change the default value: a row marked false would otherwise pass without
// testing anything. That is why the switches are flipped and not set. A new settings field needs
// its own row here, as nothing else brings it into the test.
const FieldEdit kEdits[] = {
    {"window_exe", [](Settings& s) { s.window_exe = "Game.exe"; }, true},
    {"codec", [](Settings& s) { s.codec = "libx264"; }, true},
    {"monitor", [](Settings& s) { s.monitor = 1; }, true},
    {"quality", [](Settings& s) { s.quality = 19; }, true},
    {"fps", [](Settings& s) { s.fps = 30; }, true},
    {"height", [](Settings& s) { s.height = 720; }, true},
    {"cursor", [](Settings& s) { s.cursor = !s.cursor; }, true},
    {"buffer_secs", [](Settings& s) { s.buffer_secs = 300; }, true},
    {"out_dir", [](Settings& s) { s.out_dir = "/tmp/other"; }, true},
    {"mic_device", [](Settings& s) { s.mic_device = "pulse:mic"; }, true},
    {"system_audio", [](Settings& s) { s.system_audio = !s.system_audio; }, true},
    {"audio_follows_video", [](Settings& s) { s.audio_follows_video = !s.audio_follows_video; },
     true},
    {"mic_mode", [](Settings& s) { s.mic_mode = MicMode::Always; }, true},
    {"hk_key", [](Settings& s) { s.hk_key = 118; }, false},
    {"theme", [](Settings& s) { s.theme = 2; }, false},
    {"accent", [](Settings& s) { s.accent = 4; }, false},
    {"sounds", [](Settings& s) { s.sounds = !s.sounds; }, false},
    {"toasts", [](Settings& s) { s.toasts = !s.toasts; }, false},
    {"cleanup_days", [](Settings& s) { s.cleanup_days = 7; }, false},
};

TEST(SettingsRules, FooterShowsForCaptureFieldsOfARunningCapture) {
    const Settings running = default_settings();
    for (const FieldEdit& e : kEdits) {
        Settings working = running;
        e.edit(working);
        EXPECT_EQ(settings_footer_shown(running, working), e.restarts) << e.name;
        // Without a running capture there is nothing to restart, so no edit may show the footer.
        EXPECT_FALSE(settings_footer_shown(std::nullopt, working)) << e.name << " without capture";
    }
    EXPECT_FALSE(settings_footer_shown(running, running));
}

TEST(SettingsRules, ApplyKeepsTheEnginesCodecUnlessThePassEditedIt) {
    struct Case {
        const char* snapshot_codec;
        const char* working_codec;
        const char* engine_codec;
        const char* applied;
    };
    const Case cases[] = {
        // The encoder check switched it after the pass took its copy.
        {"h264_nvenc", "h264_nvenc", "libx264", "libx264"},
        // The user picked one in this pass: theirs wins.
        {"h264_nvenc", "hevc_nvenc", "libx264", "hevc_nvenc"},
        {"libx264", "libx264", "libx264", "libx264"},
    };
    for (const Case& c : cases) {
        Settings snapshot = default_settings();
        snapshot.codec = c.snapshot_codec;
        Settings working = snapshot;
        working.codec = c.working_codec;
        working.fps = 30;
        // The snapshot tells who changed the codec. If the working copy still equals it, the
        // engine's value is taken, as in the first row (libx264); if they differ, the working
        // copy's value is taken, as in the second (hevc_nvenc).
        const Settings applied = settings_to_apply(working, snapshot, c.engine_codec);
        EXPECT_EQ(applied.codec, c.applied) << c.working_codec << " / " << c.engine_codec;
        EXPECT_EQ(applied.fps, 30u) << "the other edits go with it";
    }
}

TEST(SettingsRules, FfmpegVersionIsTheThirdWordOfTheFirstLine) {
    struct Case {
        std::string output;
        std::string word;
    };
    // Words may be parted by several spaces or tabs, but they must all stand on the first line, so
    // a leading newline already means not found. In the last row each of the two invalid bytes
    // becomes U+FFFD, which is EF BF BD in UTF-8.
    const Case cases[] = {
        {"ffmpeg version 7.1 Copyright (c) 2000-2024 the FFmpeg developers\nbuilt with gcc\n",
         "7.1"},
        {"ffmpeg version 5.1.6-0+deb12u1\r\nconfiguration: ...", "5.1.6-0+deb12u1"},
        {"  ffmpeg\t version   n7.0-12-gabc  \n", "n7.0-12-gabc"},
        {"ffmpeg version\n7.1 on the next line", "не найден"},
        {"ffmpeg version ", "не найден"},
        {"", "не найден"},
        {"\nffmpeg version 7.1", "не найден"},
        {"a b \xff\xfe c", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(ffmpeg_version_word(c.output), c.word) << c.output;
}

TEST(SettingsRules, NavigationSectionsAndPages) {
    std::string seen;
    for (const SettingsNavSection& section : settings_nav_table()) {
        seen += std::string(section.caption) + ":";
        for (const SettingsNavRow& row : section.rows) seen += std::to_string(row.page);
        seen += " ";
    }
    // A section reads as its caption, a colon and its pages, so the first one holds pages 1, 2 and
    // 3. The digits have no separator, which is clear as long as pages have one digit.
    EXPECT_EQ(seen, "ЗАПИСЬ:123 ФАЙЛЫ:45 ПРОГРАММА:678 ");
    EXPECT_EQ(settings_content_bottom_gap(true), 84);
    EXPECT_EQ(settings_content_bottom_gap(false), 12);
}

}  // namespace
}  // namespace kestrava
