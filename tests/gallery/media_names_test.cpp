/*
 * Checks how names inside the media folder are built and taken apart: month folders, the folders
 * and words of each media kind, extension and stem, and the cache folder. The naming calls work on
 * strings and paths alone, so their tests compare returned values with tables. The cache folder
 * call does touch the disk, so its tests run inside a scratch folder and look at what is left
 * there.
 */
#include "gallery/media_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

// The cut is made by bytes, not characters. In "2025-0\xD0\x96-12" byte 7 is 0xD0 and byte 8
// continues the same character, so a cut there would leave broken UTF-8 and the name falls back to
// "other".
TEST(MediaNames, MonthFolderTakesSevenBytesThatEndACharacter) {
    const struct {
        std::string stamp;
        std::string folder;
    } cases[] = {
        {"2025-03-12_14-05-33", "2025-03"},
        {"2025-03", "2025-03"},
        {"abcdefgh", "abcdefg"},  // not digits: still taken
        {"2025-0", "other"},      // six bytes
        {"", "other"},
        {"2025-0\xD0\x96-12", "other"},        // the 7th byte starts a two-byte character
        {"20\xD0\x96-0312", "20\xD0\x96-03"},  // a whole character inside the seven
    };
    for (const auto& c : cases) {
        EXPECT_EQ(month_dir("/m/Replays", c.stamp), fs::path("/m/Replays") / c.folder) << c.stamp;
    }
}

TEST(MediaNames, KindsCarryTheirNamesInOrder) {
    const struct {
        MediaKind kind;
        const char* prefix;
        const char* folder;
        const char* thumbs;
        const char* word;
    } kinds[] = {
        {MediaKind::Replay, "replay_", "Replays", "replays", "Повтор"},
        {MediaKind::Clip, "clip_", "Clips", "clips", "Нарезка"},
        {MediaKind::Recording, "record_", "Recordings", "records", "Запись"},
    };
    // The index also checks the order of kMediaKinds, so reordering that array fails here even if
    // each kind keeps its names.
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        EXPECT_EQ(kMediaKinds[i], kinds[i].kind);
        EXPECT_EQ(kind_prefix(kinds[i].kind), kinds[i].prefix);
        EXPECT_EQ(kind_folder_name(kinds[i].kind), kinds[i].folder);
        EXPECT_EQ(kind_thumbs_name(kinds[i].kind), kinds[i].thumbs);
        EXPECT_EQ(kind_word(kinds[i].kind), kinds[i].word);
        EXPECT_EQ(kind_dir("/m", kinds[i].kind), fs::path("/m") / kinds[i].folder);
    }
    EXPECT_EQ(replays_dir("/m"), fs::path("/m/Replays"));
    EXPECT_EQ(clips_dir("/m"), fs::path("/m/Clips"));
    EXPECT_EQ(recordings_dir("/m"), fs::path("/m/Recordings"));
}

TEST(MediaNames, KindFoldersAreNotCreated) {
    test::ScratchDir dir;
    replays_dir(dir.path());
    // The returned paths are ignored on purpose: the test is about the disk staying empty after
    // both calls.
    month_dir(replays_dir(dir.path()), "2025-03-12_14-05-33");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The last dot splits the name unless it is the first byte. "..part" has its last dot at index 1,
// giving stem "." and extension "part", while ".part" stays a whole stem.
TEST(MediaNames, ExtensionAndStemOfAName) {
    const struct {
        std::string name;
        std::string extension;
        std::string stem;
    } cases[] = {
        {"a.part", "part", "a"}, {"replay_x.mp4.part", "part", "replay_x.mp4"},
        {".part", "", ".part"},  // the only dot is the first byte
        {"..part", "part", "."}, {"..", "", ".."},
        {".", "", "."},          {"noext", "", "noext"},
        {"a.", "", "a"},         {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(name_extension(c.name), c.extension) << c.name;
        EXPECT_EQ(name_stem(c.name), c.stem) << c.name;
    }
}

TEST(CacheDir, CreatesTheFolderWithItsParentsAndKeepsAnExistingOne) {
    test::ScratchDir dir;
    const fs::path root = dir / "media" / "Kestrava";
    EXPECT_EQ(cache_dir(root), root / ".cache");
    EXPECT_TRUE(fs::is_directory(root / ".cache"));

    // The file planted in the cache shows that a second call does not empty or replace the folder.
    test::write_bytes(root / ".cache" / "thumbs" / "a.thumb", "t");
    EXPECT_EQ(cache_dir(root), root / ".cache");
    EXPECT_EQ(test::read_bytes(root / ".cache" / "thumbs" / "a.thumb"), "t");
}

TEST(CacheDir, FailureStillGivesThePath) {
    test::ScratchDir dir;
    // A regular file stands where the parent folder should be, so .cache cannot be created below
    // it.
    test::write_bytes(dir / "file", "x");
    EXPECT_EQ(cache_dir(dir / "file"), dir / "file" / ".cache");
    EXPECT_EQ(test::read_bytes(dir / "file"), "x");
}

}  // namespace
}  // namespace kestrava
