/*
 * Checks that move_aside_damaged renames a damaged file to the first free "bad" name beside it and
 * returns that name. The tests fill the scratch folder with taken names, then look at the returned
 * path and at the old contents, since neither an earlier bad file nor the damaged one may be lost.
 * On each tested failure the source stays where it was, or nothing is created if there was none.
 */
#include "platform/move_aside.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::ScratchDir;
using test::write_bytes;

TEST(MoveAside, DamagedNames) {
    // Number 1 is left out of the name and later ones stand before .bad.json. That ending replaces
    // the last extension whatever it was, so youtube.dat becomes youtube.bad.json.
    const struct {
        const char* file;
        int number;
        const char* bad;
    } cases[] = {
        {"/d/config.json", 1, "/d/config.bad.json"},
        {"/d/config.json", 2, "/d/config.2.bad.json"},
        {"/d/config.json", 99, "/d/config.99.bad.json"},
        {"/d/youtube.dat", 1, "/d/youtube.bad.json"},
        {"/d/youtube_videos.json", 3, "/d/youtube_videos.3.bad.json"},
        {"/d/noext", 1, "/d/noext.bad.json"},
        {"/d/.x", 1, "/d/.x.bad.json"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(damaged_file_name(c.file, c.number), fs::path(c.bad))
            << c.file << " " << c.number;
}

TEST(MoveAside, NeverOverwritesAnEarlierBadFile) {
    ScratchDir dir;
    const fs::path file = dir / "config.json";

    write_bytes(file, "{");
    auto first = move_aside_damaged(file);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, dir / "config.bad.json");
    EXPECT_FALSE(fs::exists(file));

    write_bytes(file, "[");
    auto second = move_aside_damaged(file);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, dir / "config.2.bad.json");
    EXPECT_EQ(read_bytes(dir / "config.bad.json"), "{");
    EXPECT_EQ(read_bytes(dir / "config.2.bad.json"), "[");
}

TEST(MoveAside, SkipsTakenNamesOfAnyKind) {
    ScratchDir dir;
    write_bytes(dir / "config.bad.json", "1");
    fs::create_directory(dir / "config.2.bad.json");
    // A check that follows links would report this name as free, yet a rename would destroy the
    // link.
    fs::create_symlink("missing-target", dir / "config.3.bad.json");  // dangling
    write_bytes(dir / "config.json", "{");
    auto moved = move_aside_damaged(dir / "config.json");
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, dir / "config.4.bad.json");
    EXPECT_EQ(read_bytes(dir / "config.bad.json"), "1");
    EXPECT_TRUE(fs::is_symlink(dir / "config.3.bad.json"));
}

TEST(MoveAside, AllNamesTakenFails) {
    ScratchDir dir;
    // Takes all the numbers from 1 to 99, after which the move gives up with EEXIST.
    for (int n = 1; n <= 99; ++n) write_bytes(damaged_file_name(dir / "config.json", n), "old");
    write_bytes(dir / "config.json", "{");
    auto moved = move_aside_damaged(dir / "config.json");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), EEXIST);
    EXPECT_EQ(read_bytes(dir / "config.json"), "{");
}

TEST(MoveAside, NameTooLongForTheBadFormFails) {
    ScratchDir dir;
    // 250 + ".json" fits the 255-byte limit; 250 + ".bad.json" does not.
    const fs::path file = dir / (std::string(250, 'n') + ".json");
    write_bytes(file, "{");
    auto moved = move_aside_damaged(file);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), ENAMETOOLONG);
    EXPECT_EQ(read_bytes(file), "{");
}

TEST(MoveAside, MovesAFolderAside) {
    ScratchDir dir;
    // Here config.json is itself a folder; it has to move as a whole with its contents.
    write_bytes(dir / "config.json" / "inner", "x");
    auto moved = move_aside_damaged(dir / "config.json");
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(read_bytes(dir / "config.bad.json" / "inner"), "x");
    EXPECT_FALSE(fs::exists(dir / "config.json"));
}

TEST(MoveAside, MissingFileFails) {
    ScratchDir dir;
    auto moved = move_aside_damaged(dir / "config.json");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), ENOENT);
    // The failed move must not leave an empty file under the bad name.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace kestrava
