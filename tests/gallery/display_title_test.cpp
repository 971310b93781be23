/*
 * Checks title_for with tables of paths and records, then display_title on scratch files whose
 * record is rewritten between calls. The order of preference is a stored title first, then a game
 * joined to the generated text, then the generated text alone.
 */
#include "gallery/display_title.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gallery/meta.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

// The stamp is cut out by byte position after the kind prefix: in "abcdefghijklmnop" bytes 8-9 are
// "ij", 5-6 "fg", 0-3 "abcd", 11-12 "lm" and 14-15 "op". With only 15 bytes, as in
// "2025-03-12_14-0", the title falls back to the stem.
TEST(DisplayTitle, GeneratedFromTheFileName) {
    const struct {
        std::string path;
        std::string title;
    } cases[] = {
        {"/m/Replays/2025-03/replay_2025-03-12_14-05-33_2.mp4", "Повтор от 12.03.2025, 14:05"},
        {"clip_2025-03-12_14-05-33.mp4", "Нарезка от 12.03.2025, 14:05"},
        {"record_2025-03-12_14-05.mp4", "Запись от 12.03.2025, 14:05"},  // exactly 16 bytes
        {"record_2025-03-12_14-0.mp4", "Запись record_2025-03-12_14-0"},
        {"replay_abcdefghijklmnop", "Повтор от ij.fg.abcd, lm:op"},  // positions, not digits
        {"replay_2025-03-1\xD0\x96_14-05-33.mp4", "Повтор replay_2025-03-1\xD0\x96_14-05-33"},
        {"clip_x.mp4", "Нарезка clip_x"},
        {"video.mp4", "Повтор video"},
        {"Replay_2025-03-12_14-05-33.mp4", "Повтор Replay_2025-03-12_14-05-33"},
        {"record_2025-03-12_14-05-33.mp4.part", "Запись от 12.03.2025, 14:05"},
        {".mp4", "Повтор .mp4"},
        {"..", "Повтор .."},
        {"replay_\xff\xfe.mp4", "Повтор replay_\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"/m/Replays/", "Повтор "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(title_for(c.path, {}), c.title) << c.path;
    }
}

// Behind a game the generated text is lower-cased beyond ASCII: a final Σ becomes ς, and the two
// bytes of İ become three. A stored title keeps its capitals.
TEST(DisplayTitle, StoredTitleAndGame) {
    const struct {
        std::string path;
        Meta meta;
        std::string title;
    } cases[] = {
        {"replay_2025-03-12_14-05-33.mp4", {"G", "Мой КЛИП", false}, "Мой КЛИП"},
        {"replay_2025-03-12_14-05-33.mp4", {"G", "", true}, "G — повтор от 12.03.2025, 14:05"},
        {"replay_MyFile.mp4", {"G", "", false}, "G — повтор replay_myfile"},
        {"record_ÄÖ_ЯΣ.mp4", {"Игра ABC", "", false}, "Игра ABC — запись record_äö_яς"},
        {"clip_İ.mp4", {"G", "", false}, "G — нарезка clip_i\xCC\x87"},  // full mapping
    };
    for (const auto& c : cases) {
        EXPECT_EQ(title_for(c.path, c.meta), c.title) << c.path;
    }
}

TEST(DisplayTitle, ReadsTheFilesRecord) {
    test::ScratchDir dir;
    const fs::path file = dir / "replay_2025-03-12_14-05-33.mp4";
    test::write_bytes(file, "video");
    EXPECT_EQ(display_title(file), "Повтор от 12.03.2025, 14:05");
    ASSERT_TRUE(write_meta(file, {"Dota 2", "", false}));
    EXPECT_EQ(display_title(file), "Dota 2 — повтор от 12.03.2025, 14:05");
    ASSERT_TRUE(write_meta(file, {"Dota 2", "Победа", false}));
    EXPECT_EQ(display_title(file), "Победа");
    // No file of this name exists, so the title comes from the name alone.
    EXPECT_EQ(display_title(dir / "clip_missing.mp4"), "Нарезка clip_missing");
}

}  // namespace
}  // namespace kestrava
