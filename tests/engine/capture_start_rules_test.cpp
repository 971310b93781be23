/*
 * Checks what a capture start relies on: detecting an X11 session, naming ring folders, clearing
 * out old ones and turning error output into lines. Cleanup has two steps, where list_stale_rings
 * picks folders and delete_paths removes what it is given, so the caution about foreign files lies
 * in the listing. Those tests work on real files in a scratch directory, while the others pass
 * plain values. The splitter tests go through split_all, which plays the part of a reader that
 * delivers output in arbitrary chunks.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/capture_start.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

TEST(CaptureStartRules, X11SessionNeedsDisplayAndNoWayland) {
    // An empty display counts as unset. A Wayland session is refused even with a display, since
    // XWayland sets one too, whereas a missing type or "tty" does not rule X11 out.
    const struct {
        std::optional<std::string_view> display;
        std::optional<std::string_view> session_type;
        bool x11;
    } cases[] = {
        {":0", std::nullopt, true},
        {":0", "x11", true},
        {":1", "tty", true},
        {":0", "wayland", false},
        {std::nullopt, "x11", false},
        {"", std::nullopt, false},
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(x11_session(c.display, c.session_type), c.x11)
            << c.display.value_or("(unset)") << " " << c.session_type.value_or("(unset)");
    }
}

TEST(CaptureStartRules, RingFolderNamedByUnixMilliseconds) {
    constexpr FileTime kEpoch = kUnixEpochInFileTimeSeconds * kFileTimeTicksPerSecond;
    EXPECT_EQ(unix_millis(kEpoch), 0u);
    // One tick before the epoch must clamp to 0 and not come out negative or wrapped.
    EXPECT_EQ(unix_millis(kEpoch - 1), 0u) << "before 1970";
    EXPECT_EQ(unix_millis(0), 0u);
    // 2024-01-01 00:00:00.123456 UTC: sub-millisecond ticks are dropped.
    EXPECT_EQ(unix_millis(kEpoch + 1'704'067'200'123'4567), 1'704'067'200'123u);
}

TEST(CaptureStartRules, RingNames) {
    // Segment numbers have at least four digits, so a fifth one is accepted.
    for (const char* name :
         {"seg0000.ts", "seg0367.ts", "seg0001.mkv", "seg12345.ts", "replay_x.txt", "list.txt"}) {
        EXPECT_TRUE(is_ring_file_name(name)) << name;
    }
    // The whole name has to match, with case: a trailing ".part", a bare ".txt" or a letter among
    // the digits is enough to refuse it.
    for (const char* name : {"seg000.ts", "seg0000.mp4", "sega000.ts", "notes.md", ".txt",
                             "seg0000.ts.part", "Seg0000.ts", ""}) {
        EXPECT_FALSE(is_ring_file_name(name)) << name;
    }
    EXPECT_TRUE(is_ring_folder_name("1700000000000"));
    EXPECT_TRUE(is_ring_folder_name("0"));
    // Only ASCII digits count; the last name is made of full-width ones.
    for (const char* name : {"", "cache-data", "12a", "-1", "１２"}) {
        EXPECT_FALSE(is_ring_folder_name(name)) << name;
    }
}

// The fixture tree of a ring root after earlier runs, with foreign things in it
// (the root may well be someone else's ~/.cache/buffer).
TEST(StaleRings, OnlyOurRingFoldersAreListed) {
    test::ScratchDir scratch;
    const fs::path root = scratch / "buffer";
    // Lies beside the root and is reachable from it only through the links made below, so damage
    // here would mean that a link was followed.
    const fs::path outside = scratch / "outside";
    test::write_bytes(outside / "precious", "x");

    test::write_bytes(root / "100" / "seg0000.ts", "a");  // segments
    test::write_bytes(root / "100" / "seg0001.ts", "b");
    fs::create_directories(root / "101");                  // empty
    test::write_bytes(root / "102" / "seg0000.mkv", "c");  // segment and a join list
    test::write_bytes(root / "102" / "replay_x.txt", "file 'seg0000.mkv'\n");
    test::write_bytes(root / "103" / "seg0000.ts", "kept");  // the stopped ring
    // A single foreign entry disqualifies the whole folder, so its segment stays as well.
    test::write_bytes(root / "104" / "seg0000.ts", "d");     // holds a stranger's file
    test::write_bytes(root / "104" / "notes.md", "mine");
    test::write_bytes(root / "105" / "sub" / "seg0000.ts", "e");  // holds a folder
    test::write_bytes(root / "cache-data" / "seg0000.ts", "f");
    test::write_bytes(root / "123", "a file with a ring name");
    fs::create_directory_symlink(outside, root / "106");  // a ring-named link
    fs::create_directories(root / "107");                 // a link inside a ring
    fs::create_symlink(outside / "precious", root / "107" / "seg0000.ts");

    std::vector<fs::path> stale = list_stale_rings(root, {root / "." / "103"});
    // Directory iteration has no fixed order, so the result is sorted before comparing.
    std::sort(stale.begin(), stale.end());
    EXPECT_EQ(stale, (std::vector<fs::path>{root / "100", root / "101", root / "102"}));

    // The keep list compares whole components, so "103/" is the same folder.
    stale = list_stale_rings(root, {fs::path(root.string() + "/103/")});
    EXPECT_EQ(std::count(stale.begin(), stale.end(), root / "103"), 0);

    delete_paths(list_stale_rings(root, {root / "103"}));
    for (const char* gone : {"100", "101", "102"}) EXPECT_FALSE(fs::exists(root / gone)) << gone;
    for (const char* kept : {"103", "104", "105", "cache-data", "123", "106", "107"}) {
        // symlink_status looks at the link itself, so 106 is checked as an entry of the root and
        // not through its target.
        EXPECT_TRUE(fs::exists(fs::symlink_status(root / kept))) << kept;
    }
    EXPECT_EQ(test::read_bytes(outside / "precious"), "x");

    // A root that is missing or is no folder yields an empty list, not an error.
    EXPECT_TRUE(list_stale_rings(scratch / "missing", {}).empty());
    EXPECT_TRUE(list_stale_rings(root / "123", {}).empty()) << "a file as the root";
}

TEST(StaleRings, OnlyRingsNamedBeforeTheNewOne) {
    // Names compare as numbers: "999" comes before "1000" although it sorts after it as text, and
    // leading zeros do not make "0099" larger than "100". Equal names are not before each other,
    // which keeps the new ring out of its own cleanup list.
    EXPECT_TRUE(ring_name_before("999", "1000"));
    EXPECT_TRUE(ring_name_before("1699999999999", "1700000000000"));
    EXPECT_TRUE(ring_name_before("0099", "100"));
    EXPECT_FALSE(ring_name_before("1700000000000", "1700000000000"));
    EXPECT_FALSE(ring_name_before("1700000000001", "1700000000000"));
    EXPECT_FALSE(ring_name_before("10000", "9999"));
    const fs::path root = "/m/.cache/buffer";
    EXPECT_EQ(rings_named_before({root / "5", root / "20", root / "10", root / "11"}, "11"),
              (std::vector<fs::path>{root / "5", root / "10"}));
}

TEST(StaleRings, SamePathComparesComponents) {
    EXPECT_TRUE(same_path("/a/b", "/a/./b"));
    EXPECT_TRUE(same_path("/a/b/", "/a/b"));
    EXPECT_TRUE(same_path("/a//b", "/a/b"));
    // ".." is not resolved: if x is a link, /a/x/../b may be a different place from /a/b.
    EXPECT_FALSE(same_path("/a/x/../b", "/a/b"));
    EXPECT_FALSE(same_path("/a/b", "/a/bc"));
    EXPECT_FALSE(same_path("a/b", "/a/b"));
}

TEST(StaleRings, DeletePathsTakesLinksNotTargets) {
    test::ScratchDir scratch;
    test::write_bytes(scratch / "target" / "keep", "x");
    fs::create_directory_symlink(scratch / "target", scratch / "link");
    test::write_bytes(scratch / "dir" / "a" / "b", "x");
    test::write_bytes(scratch / "file", "x");
    // The folder goes with its contents, and the missing path must not stop the call.
    delete_paths({scratch / "link", scratch / "dir", scratch / "file", scratch / "missing"});
    // A plain exists would follow the link and also report false for one left dangling, hiding a
    // deleted target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "link")));
    EXPECT_FALSE(fs::exists(scratch / "dir"));
    EXPECT_FALSE(fs::exists(scratch / "file"));
    EXPECT_EQ(test::read_bytes(scratch / "target" / "keep"), "x");
}

// Collects the lines that come out of one splitter fed chunk by chunk. Each view is copied into a
// string, so nothing depends on it outliving the callback. Without finish, an unterminated last
// line is not delivered.
std::vector<std::string> split_all(std::initializer_list<std::string_view> chunks,
                                   bool finish = true) {
    std::vector<std::string> lines;
    ErrorLineSplitter splitter;
    const auto keep = [&](std::string_view line) { lines.emplace_back(line); };
    for (std::string_view chunk : chunks) splitter.feed(chunk, keep);
    if (finish) splitter.finish(keep);
    return lines;
}

TEST(ErrorOutputLines, SplitsConvertsAndCuts) {
    // The empty line is kept, and the invalid byte becomes U+FFFD, three bytes in UTF-8. The final
    // newline does not produce an extra empty line.
    EXPECT_EQ(split_all({"a\n\nb\r\n\xff x\nc\n"}),
              (std::vector<std::string>{"a", "", "b", "\xEF\xBF\xBD x", "c"}));
    // The line end is split between two chunks, yet its \r must still be dropped.
    EXPECT_EQ(split_all({"par", "tial\r", "\nlast"}),
              (std::vector<std::string>{"partial", "last"}));
    EXPECT_EQ(split_all({"no end"}, false), std::vector<std::string>{});
    EXPECT_EQ(split_all({"a\rb\n"}), std::vector<std::string>{"a\rb"}) << "only a final \\r goes";

    // A long line keeps its first 8192 bytes and drops the rest up to its end, in
    // whatever chunks it arrives.
    const std::string long_line(20000, 'x');
    const std::string head(ErrorLineSplitter::kMaxLine, 'x');
    EXPECT_EQ(split_all({long_line + "\nnext\n"}), (std::vector<std::string>{head, "next"}));
    // The cut falls inside the second chunk: 5000 bytes come from the first, 3192 from the second,
    // and the other 11808 are dropped.
    EXPECT_EQ(split_all({long_line.substr(0, 5000), long_line.substr(5000), "\r\nnext\n"}),
              (std::vector<std::string>{head, "next"}));
    // Exactly at the limit nothing is lost, and the \r past it does not get into the text.
    EXPECT_EQ(split_all({std::string(8192, 'y') + "\r\n"}),
              std::vector<std::string>{std::string(8192, 'y')});
}

TEST(ErrorOutputLines, StartFailureNamesFfmpeg) {
    // The program path inside the message is shortened to the bare name. A message without the
    // prefix, as in the second case, gets it put in front.
    EXPECT_EQ(ffmpeg_start_failure("/opt/x/ffmpeg",
                                   "Не удалось запустить /opt/x/ffmpeg: Permission denied (os "
                                   "error 13)"),
              "Не удалось запустить ffmpeg: Permission denied (os error 13)");
    EXPECT_EQ(ffmpeg_start_failure("/opt/x/ffmpeg", "spawner gone"),
              "Не удалось запустить ffmpeg: spawner gone");
}

}  // namespace
}  // namespace kestrava
