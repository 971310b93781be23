/*
 * Checks that paths are compared by their components as text, through tables of pairs. Each pair
 * goes through direct comparison, the key, the set and the path overload, so that these ways
 * cannot disagree. Doubled slashes, "." components and a trailing slash do not count, while letter
 * case, ".." and backslashes do. The folder tests apply the same rules to containment.
 */
#include "youtube/path_match.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kestrava {
namespace {

TEST(PathMatch, EqualPathsShareOneKey) {
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    const Case cases[] = {
        {"/v/Clips/a.mp4", "/v/Clips/a.mp4", true},
        {"/v//Clips///a.mp4", "/v/Clips/a.mp4", true},
        {"/v/./Clips/./a.mp4", "/v/Clips/a.mp4", true},
        {"/v/Clips/", "/v/Clips", true},
        {"//v/Clips", "/v/Clips", true},
        {"/", "//", true},
        {"", ".", true},
        {"/v/Clips/../a.mp4", "/v/a.mp4", false},  // ".." stays a component
        {"/v/Clips/a.mp4", "/v/clips/a.mp4", false},
        {"/v/a\\b.mp4", "/v/a/b.mp4", false},  // "\" is a file-name byte
        {"/v/a.mp4", "v/a.mp4", false},
        {"/v/a.mp4", "/v/a.mp4 ", false},
        {"/v/ab", "/v/a/b", false},
        {"/v/Ä.mp4", "/v/ä.mp4", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_path(c.a, c.b), c.equal) << c.a << " | " << c.b;
        // Comparing the two truth values covers the unequal pairs as well: their keys have to
        // differ.
        EXPECT_EQ(path_match_key(c.a) == path_match_key(c.b), c.equal) << c.a << " | " << c.b;
        PathMatchSet set;
        set.insert(c.a);
        EXPECT_EQ(set.contains(c.b), c.equal) << c.a << " | " << c.b;
        const std::filesystem::path a(c.a);
        const std::filesystem::path b(c.b);
        EXPECT_EQ(paths_equal(a, b), c.equal) << c.a << " | " << c.b;
        // Unequal paths may share a hash by chance, so only equal ones are checked. Equal paths
        // with different hashes would be missed by a lookup in a hashed container.
        if (c.equal) {
            EXPECT_EQ(path_match_hash(a), path_match_hash(b)) << c.a << " | " << c.b;
        }
    }
    EXPECT_EQ(path_match_key("/v//a/./b/"), "/v/a/b");
    // The root keeps its slash although trailing slashes are otherwise cut.
    EXPECT_EQ(path_match_key("//"), "/");
    EXPECT_EQ(path_match_key("./a//b"), "a/b");
}

TEST(PathMatch, FilePathsMatchTheirTextWithInvalidBytesReplaced) {
    // FF cannot occur in UTF-8. The key holds the replacement character EF BF BD instead, so the
    // raw path on disk matches its text form, in which the byte was already replaced.
    const std::filesystem::path raw("/v/clip_\xff.mp4");
    EXPECT_EQ(path_match_key_of(raw), "/v/clip_\xEF\xBF\xBD.mp4");
    PathMatchSet set;
    set.insert_path(raw);
    EXPECT_TRUE(set.contains(std::string_view("/v//clip_\xEF\xBF\xBD.mp4")));
}

TEST(PathMatch, InsideFolderComparesWholeComponents) {
    struct Case {
        std::string path;
        std::string folder;
        bool inside;
    };
    // A prefix test on the text would not do: "/v/KestravaOld/a.mp4" begins with "/v/Kestrava" yet
    // lies outside it. An absolute path is not inside a relative folder, nor the other way round.
    const Case cases[] = {
        {"/v/Kestrava/Replays/a.mp4", "/v/Kestrava", true},
        {"/v/Kestrava/Replays/a.mp4", "/v/Kestrava/", true},
        {"/v/Kestrava/Replays/a.mp4", "/v//Kestrava/.", true},
        {"/v/Kestrava", "/v/Kestrava", true},  // the folder itself
        {"/v//Kestrava/", "/v/Kestrava", true},
        {"/v/kestrava/Replays/a.mp4", "/v/Kestrava", false},  // no case folding
        {"/v/KestravaOld/a.mp4", "/v/Kestrava", false},
        {"/v/Kestrava\\Replays\\a.mp4", "/v/Kestrava", false},
        {"/v/a.mp4", "/v/Kestrava", false},
        {"/a.mp4", "/", true},
        {"/v/a.mp4", "", false},  // no media folder contains nothing
        {"/v/a.mp4", ".", false},
        {"v/a.mp4", "/v", false},
        {"/v/a.mp4", "v", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_inside_folder(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
        // The two functions take their arguments in opposite order: the folder comes first here
        // and second above.
        EXPECT_EQ(path_inside(c.folder, c.path), c.inside) << c.path << " in " << c.folder;
    }
}

}  // namespace
}  // namespace kestrava
