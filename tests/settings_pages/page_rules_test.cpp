// The rules of the Recording, Microphone, Hotkeys and Storage pages, one table each.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "main/settings_page_rules.h"

namespace kestrava {
namespace {

TEST(SettingsPageRules, QualityNearestLevel) {
    struct Case {
        std::uint32_t stored, shown;
    };
    // 21 lies 2 away from both 19 and 23, and the tie goes to the lower number. 25 is 2 from 23
    // and 3 from 28, and 26 the other way round. 0 and 100 are outside the levels and land on the
    // end ones.
    const Case cases[] = {{21, 19}, {25, 23}, {26, 28}, {0, 19}, {100, 28}, {23, 23}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(nearest_quality_level(c.stored), c.shown);
    }
}

TEST(SettingsPageRules, ResolutionEntries) {
    const std::vector<Monitor> monitors{{"DP-1", 0, 0, 3840, 2160},
                                        {"DP-2", 3840, 0, 2560, 1440},
                                        {"DP-3", 0, 2160, 1920, 1080},
                                        {"DP-4", 0, 3240, 1280, 720}};
    struct Case {
        const char* name;
        std::uint32_t monitor;
        std::string window_exe;
        std::vector<std::string> labels;
    };
    // A fixed height is offered when it is below the height of the monitor at that index, so 1440
    // leaves 1080p and 720p, and 720 leaves only the source entry. With an index past the four
    // monitors nothing limits the list and 2160p appears as well. The window case keeps monitor 3
    // to show that a set window_exe overrides that monitor's 720 limit.
    const Case cases[] = {
        {"2160 monitor", 0, "", {"Исходное", "1440p", "1080p", "720p"}},
        {"1440 monitor", 1, "", {"Исходное", "1080p", "720p"}},
        {"1080 monitor", 2, "", {"Исходное", "720p"}},
        {"720 monitor", 3, "", {"Исходное"}},
        {"index out of range", 9, "", {"Исходное", "2160p", "1440p", "1080p", "720p"}},
        {"window capture", 3, "Game.exe", {"Исходное", "2160p", "1440p", "1080p", "720p"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        settings.monitor = c.monitor;
        settings.window_exe = c.window_exe;
        std::vector<std::string> labels;
        for (const ChoiceEntry& entry : resolution_entries(settings, monitors))
            labels.push_back(entry.label);
        EXPECT_EQ(labels, c.labels);
    }
}

TEST(SettingsPageRules, ReplaySizeHint) {
    struct Case {
        std::optional<double> rate;
        bool running;
        std::string text;
    };
    // Rates are bytes per second and units are decimal: 2,500,000 × 8 gives 20 Mbit/s, and
    // 2,500,000 × 120 s gives 300 MB. Without a rate, the running flag alone picks between the two
    // waiting texts.
    const Case cases[] = {
        {2'500'000.0, true,
         "Запись идёт со скоростью ≈ 20 Мбит/с: буфер займёт ≈ 300 МБ на диске, полный повтор "
         "весит столько же."},
        {std::nullopt, true, "Размер на диске станет известен через несколько секунд записи."},
        {std::nullopt, false, "Размер на диске станет известен, когда начнётся запись."},
    };
    for (const Case& c : cases) EXPECT_EQ(replay_size_hint(c.rate, 120, c.running), c.text);
}

TEST(SettingsPageRules, ReplayLengthSlider) {
    // The scale is logarithmic from 60 to 14400 seconds. The middle is √(60 × 14400) ≈ 929.5,
    // which rounds to 15 whole minutes, 900; 120 sits at ln 2 / ln 240 ≈ 0.1265.
    EXPECT_EQ(slider_value_at(kReplayLengthRange, 0.5), 900);
    EXPECT_NEAR(slider_fraction(kReplayLengthRange, 120), 0.1265, 0.0001);
    const double positions[] = {0, 0.2937, 0.4941, 0.7471, 1};
    // The loop below indexes the marks by position, so a different count has to end the test here.
    ASSERT_EQ(replay_length_marks().size(), std::size(positions));
    for (std::size_t i = 0; i < std::size(positions); ++i)
        EXPECT_NEAR(slider_fraction(kReplayLengthRange, replay_length_marks()[i].seconds),
                    positions[i], 0.0001)
            << replay_length_marks()[i].label;
    // Every point of a drag is a whole minute.
    for (int step = 0; step <= 1000; ++step) {
        const double value = slider_value_at(kReplayLengthRange, step / 1000.0);
        // Exact comparison works because whole numbers of this size have no rounding error in a
        // double.
        EXPECT_EQ(std::fmod(value, 60.0), 0.0) << value;
    }
    // A stored length outside the range is shown at the nearer end.
    EXPECT_EQ(replay_length_start(5), 60);
    EXPECT_EQ(replay_length_start(20000), 14400);
    // Values outside the unsigned 32-bit range stop at its ends. A plain cast of such a double
    // would be undefined behaviour.
    EXPECT_EQ(replay_length_value(-3), 0u);
    EXPECT_EQ(replay_length_value(1e12), 4294967295u);
}

TEST(SettingsPageRules, CodecTexts) {
    using List = std::optional<std::vector<std::string>>;
    // Without a list of working encoders all six are offered, and the stored one is shown by its
    // plain label.
    EXPECT_EQ(codec_entries(std::nullopt).size(), 6u);
    EXPECT_EQ(codec_shown_text("hevc_vaapi", std::nullopt), encoder_label("hevc_vaapi"));
    const List cpu_only = std::vector<std::string>{"libx264"};
    // A stored codec that is missing from the list keeps its name and gains a remark, although the
    // entries no longer offer it.
    EXPECT_EQ(codec_shown_text("hevc_vaapi", cpu_only),
              "HEVC (H.265), VA-API (не работает на этом ПК)");
    ASSERT_EQ(codec_entries(cpu_only).size(), 1u);
    EXPECT_EQ(codec_entries(cpu_only)[0].id, "libx264");
    EXPECT_EQ(codec_shown_text("libx264", cpu_only), "H.264, процессор");
    EXPECT_EQ(codec_hint("libx264"), "Кодирование на процессоре.");
    // Two letters of "libx264" are not enough to count as the processor encoder: what isn't
    // recognised gets the hardware text.
    EXPECT_EQ(codec_hint("li"), "Аппаратное кодирование.");
    EXPECT_EQ(codec_hint("h264_nvenc"), "Аппаратное кодирование.");
}

TEST(SettingsPageRules, TrackLayoutHints) {
    struct Case {
        MicMode mode;
        bool system_audio;
        std::string start;
        bool rest;
    };
    // Three tracks need both the system sound and a microphone mode other than Off; one source
    // alone gives one track. The rest flag follows the microphone mode only: it is false in the
    // Off rows, whatever the system sound is.
    const Case cases[] = {
        {MicMode::Always, true, "Звук игры и голос сохраняются в три дорожки", true},
        {MicMode::PushToTalk, true, "Звук игры и голос сохраняются в три дорожки", true},
        {MicMode::Off, false, "Звук не записывается", false},
        {MicMode::PushToTalk, false, "Звук сохраняется в одну дорожку.", true},
        {MicMode::Off, true, "Звук сохраняется в одну дорожку.", false},
    };
    for (const Case& c : cases) {
        const TrackLayoutHint hint = track_layout_hint(c.mode, c.system_audio);
        // Only the beginning is compared, so the wording after it can change without touching this
        // table.
        EXPECT_TRUE(hint.text.starts_with(c.start)) << hint.text;
        EXPECT_EQ(hint.rest_shown, c.rest) << c.start;
    }
}

TEST(SettingsPageRules, PushToTalkCollisions) {
    Settings settings;
    settings.ptt_key = settings.rk_key;  // the recording shortcut needs Ctrl+Shift: still taken
    EXPECT_TRUE(ptt_key_collides(settings));
    settings.ptt_key = 5;
    EXPECT_FALSE(ptt_key_collides(settings));
    // The toast takes the key's name from its code, here 0x78 for F9, and has a title line and an
    // advice line split by the newline.
    EXPECT_EQ(ptt_collision_toast(0x78),
              "F9 уже занята другим сочетанием\nНазначьте другую кнопку микрофона");
}

TEST(SettingsPageRules, UnreadableKeys) {
    struct Case {
        std::uint32_t key;
        bool unreadable;
    };
    // Zero counts as unreadable too. A failure prints the code in decimal, so 0x5B appears as 91.
    const Case cases[] = {{0x5B, true},  {0x60, true},  {0, true},    {0x79, false},
                          {0x41, false}, {0x05, false}, {0x04, false}};
    for (const Case& c : cases) EXPECT_EQ(key_unreadable(c.key), c.unreadable) << c.key;
}

TEST(SettingsPageRules, CleanupAgeLabels) {
    struct Case {
        std::uint32_t days;
        std::string label;
    };
    // 0 reads the same as 1. The noun follows the Russian number rule: 21 and 31 end in 1 and take
    // "дня", while 11 is the exception and takes "дней" like 3, 30 and 180.
    const Case cases[] = {{0, "Старше суток"},    {1, "Старше суток"},     {3, "Старше 3 дней"},
                          {11, "Старше 11 дней"}, {21, "Старше 21 дня"},   {31, "Старше 31 дня"},
                          {30, "Старше 30 дней"}, {180, "Старше 180 дней"}};
    for (const Case& c : cases) EXPECT_EQ(cleanup_age_label(c.days), c.label);
}

TEST(SettingsPageRules, LibraryUsageLine) {
    struct Case {
        std::uint64_t replays, clips, recordings;
        std::optional<std::uint64_t> free;
        std::string line;
    };
    // The total is the sum of the three parts, 1.2 + 0.3 + 0 = 1.5 GB in decimal units with a
    // decimal comma; below a gigabyte, megabytes are used, even for zero. An unknown free space
    // drops the whole second sentence instead of showing a zero.
    const Case cases[] = {
        {1'200'000'000, 300'000'000, 0, 2'500'000'000,
         "Библиотека: 1,5 ГБ (повторы 1,2 ГБ, нарезки 300 МБ, записи 0 МБ). Свободно на диске: "
         "2,5 ГБ."},
        {0, 0, 0, std::nullopt, "Библиотека: 0 МБ (повторы 0 МБ, нарезки 0 МБ, записи 0 МБ)."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(library_usage_line(c.replays, c.clips, c.recordings, c.free), c.line);
}

TEST(SettingsPageRules, FolderPicks) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        FolderPick pick;
        bool network;
        std::optional<std::string> out_dir;
        std::optional<std::string> warning;
    };
    // A pick gives a folder or a warning, not both, and a cancelled one gives neither, which
    // leaves the setting alone. The first field of the pick tells whether the chooser was shown,
    // so a missing path means "cancelled" or "failed" depending on it. The byte 0xFF can't occur
    // in UTF-8, which makes that path unusable as text.
    const Case cases[] = {
        {"cancelled", {true, std::nullopt}, false, std::nullopt, std::nullopt},
        {"local", {true, fs::path("/home/u/Видео")}, false, "/home/u/Видео", std::nullopt},
        {"network",
         {true, fs::path("/mnt/share")},
         true,
         std::nullopt,
         "Сетевые папки не поддерживаются\nВыберите папку на диске этого ПК"},
        {"not UTF-8",
         {true, fs::path("/home/u/Видео\xff")},
         false,
         std::nullopt,
         "Эту папку выбрать нельзя\nВ её имени есть символы не в UTF-8"},
        {"chooser not shown",
         {false, std::nullopt},
         false,
         std::nullopt,
         "Не удалось открыть выбор папки\nВпишите путь в поле"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whether the folder is on a network is passed in, so the rule is tested without a mount
        // and the paths need not exist.
        const FolderPickDecision decision = decide_folder_pick(c.pick, c.network);
        EXPECT_EQ(decision.out_dir, c.out_dir);
        EXPECT_EQ(decision.warning, c.warning);
    }
}

}  // namespace
}  // namespace kestrava
