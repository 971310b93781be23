/*
 * Checks the small record of game, title and star that is kept as JSON in an extended attribute of
 * a video file. One group of tests compares the written bytes and the parsing rules, mostly
 * through tables; the other works on real files and covers times, refused targets and oversized
 * values. Two raw helpers read and plant attribute bytes directly, so the writer and the reader
 * can each be tested without relying on the other. The scratch folder must be on a filesystem that
 * accepts user attributes.
 */
#include "gallery/meta.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <string>

#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::ScratchDir;
using test::write_bytes;

constexpr const char* kAttribute = "user.lanternal.meta";

}  // namespace

// GoogleTest finds PrintTo by argument-dependent lookup in the namespace of Meta, which does not
// look into an unnamed namespace. That is why the unnamed namespace is closed before this function
// and opened again after it.
void PrintTo(const Meta& meta, std::ostream* os) {
    *os << "{game: \"" << meta.game << "\", title: \"" << meta.title
        << "\", star: " << (meta.star ? "true" : "false") << "}";
}

namespace {

std::string raw_meta(const fs::path& path) {
    // Linux limits one attribute value to 65536 bytes, so this buffer holds the largest possible
    // record and a single call is enough.
    std::string value(65536, '\0');
    const ssize_t got = ::getxattr(path.c_str(), kAttribute, value.data(), value.size());
    // A missing file and a missing attribute give the same text. It cannot be mistaken for a
    // written record, since those start with a brace.
    if (got < 0) return "<none>";
    value.resize(static_cast<std::size_t>(got));
    return value;
}

// Plants bytes the writer would not produce. Flags 0 means create or replace, so table rows can
// reuse one file. A failed ASSERT leaves this helper but does not stop the calling test.
void set_raw_meta(const fs::path& path, std::string_view bytes) {
    ASSERT_EQ(::setxattr(path.c_str(), kAttribute, bytes.data(), bytes.size(), 0), 0);
}

TEST(MetaStream, WriterBytes) {
    // Fields at their default are left out, and the rest come in the order game, title, star.
    // Control bytes are escaped, 0x7F and the slash pass through, and the invalid byte 0xFF
    // becomes EF BF BD, the UTF-8 form of U+FFFD.
    const struct {
        Meta meta;
        std::string bytes;
    } cases[] = {
        {{}, "{}"},
        {{"", "", true}, R"({"star":true})"},
        {{"Game", "", false}, R"({"game":"Game"})"},
        {{"", "Мой \"лучший\"", false}, R"({"title":"Мой \"лучший\""})"},
        {{"g\\1\n", "t\x01\t\x7f/", true},
         "{\"game\":\"g\\\\1\\n\",\"title\":\"t\\u0001\\t\x7f/\",\"star\":true}"},
        {{"bad\xff", "", false}, "{\"game\":\"bad\xEF\xBF\xBD\"}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serialize_meta(c.meta), c.bytes);
    }
}

TEST(MetaStream, WriteThenReadGivesTheRecordBack) {
    ScratchDir dir;
    const fs::path file = dir / "replay_2025-03-12_14-05-33.mp4";
    write_bytes(file, "video");
    // All records go to one file in turn, so each write must fully replace the one before; a merge
    // would show in the last row.
    const Meta records[] = {
        {},
        {"", "", true},
        {"Counter-Strike 2", "", false},
        {"G \"q\" \\ \x01\x1f\n\r\b\f", "Т \"t\" \t\x7f </script>", true},
        {"", "", false},  // back to the default after a full record
    };
    for (const Meta& meta : records) {
        ASSERT_TRUE(write_meta(file, meta));
        EXPECT_EQ(raw_meta(file), serialize_meta(meta));
        EXPECT_EQ(read_meta(file), meta);
    }
    // The record sits beside the content, so the video bytes must come through all the writes
    // unchanged.
    EXPECT_EQ(test::read_bytes(file), "video");
}

TEST(MetaStream, ParserAcceptsWhatTheReadingRulesAllow) {
    ScratchDir dir;
    const fs::path file = dir / "a.mp4";
    write_bytes(file, "video");
    const Meta all{"g", "t", true};
    const Meta game_only{"g", "", false};
    // An object may hold its members in any order, while an array is read by position as game,
    // title, star and may be shorter. Unknown members are skipped even when repeated, but a
    // repeated known member spoils the record. One error anywhere gives the default record, not
    // the fields read so far. Rows with a NUL byte need the s suffix, because a plain literal
    // would be cut at that byte.
    const struct {
        std::string bytes;
        Meta meta;
    } cases[] = {
        // Read.
        {"{}", {}},
        {R"({"star":true,"title":"t","game":"g"})", all},
        {R"({"game":"g","extra":{"star":true,"game":[1,{"x":null}]},"n":-1.5})", game_only},
        {R"({"x":1,"x":2,"Game":"no","game":"g"})", game_only},
        {R"({"star":false,"game":"g","title":""})", game_only},
        {R"(["g","t",true])", all},
        {R"(["g"])", game_only},
        {"[]", {}},
        {" \t\r\n{\"game\":\"g\"}\n \t\r", game_only},
        {R"({"game":"\u0067","title":"a\"\\\/\n\u0416\ud83d\ude00"})",
         {"g", "a\"\\/\n\xD0\x96\xF0\x9F\x98\x80", false}},
        // Invalid: the default record.
        {"", {}},
        {"null", {}},
        {R"("g")", {}},
        {R"({"star":true,"star":true,"game":"g"})", {}},
        {R"({"game":"g","game":"g"})", {}},
        {R"({"game":"g","title":null})", {}},
        {R"({"game":"g","title":1})", {}},
        {R"({"game":"g","star":"true"})", {}},
        {R"({"game":"g","star":1})", {}},
        {R"({"game":["g"]})", {}},
        {R"({"game":{"g":1}})", {}},
        {R"(["g","t",true,null])", {}},
        {R"(["g","t",true,"x"])", {}},
        {R"([["g"]])", {}},
        {R"([1])", {}},
        {R"(["g",null])", {}},
        {R"({"game":"g"} x)", {}},
        {R"({"game":"g"}{})", {}},
        {"{\"game\":\"g\"}\f", {}},
        {"{\"game\":\"g\"}\0"s, {}},
        {"{\"game\":\"g\"}\0junk"s, {}},
        {"{\"game\":\"g\0\"}"s, {}},
        {R"({"game":"g",})", {}},
        {R"({"game":"g")", {}},
        {"{\"game\":\"\xff\"}", {}},
        {"{\"game\":\"\xC0\x80\"}", {}},
        {R"({"game":"\ud800"})", {}},
        {"{\"game\":\"a\nb\"}", {}},
        {"\xEF\xBB\xBF{\"game\":\"g\"}", {}},
        {"{\"game\":\"g\"} // note", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_meta(c.bytes), c.meta) << c.bytes.substr(0, 80);
        // The same bytes take a second path through the attribute, which must keep their exact
        // length, including NUL bytes and the empty value.
        set_raw_meta(file, c.bytes);
        EXPECT_EQ(read_meta(file), c.meta) << c.bytes.substr(0, 80);
    }
}

TEST(MetaStream, DeeplyNestedUnknownMemberIsSkipped) {
    // At 100,000 levels, a parser that recursed once per bracket would risk running out of stack.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    EXPECT_EQ(parse_meta("{\"x\":" + deep + ",\"game\":\"g\"}"), (Meta{"g", "", false}));
    // Dropping the first bracket leaves 99,999 opened and 100,000 closed. The extra one makes the
    // text invalid, so the game read before it must not survive.
    EXPECT_EQ(parse_meta("{\"game\":\"g\",\"x\":" + deep.substr(1)), Meta{});
}

TEST(MetaStream, FileWithoutRecordReadsAsDefault) {
    ScratchDir dir;
    write_bytes(dir / "a.mp4", "video");
    EXPECT_EQ(read_meta(dir / "a.mp4"), Meta{});
    EXPECT_EQ(read_meta(dir / "missing.mp4"), Meta{});
}

TEST(MetaStream, WriteKeepsTheLastWriteTime) {
    ScratchDir dir;
    const fs::path file = dir / "a.mp4";
    write_bytes(file, "video");
    // The first entry is the access time and the second the last write time. The nonzero
    // nanoseconds matter: a time put back in whole seconds would fail the last check.
    const timespec times[2] = {{1'650'000'000, 0}, {1'650'000'000, 987'654'300}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    ASSERT_TRUE(write_meta(file, {"g", "t", true}));

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'650'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987'654'300);
}

TEST(MetaStream, WriteFailsOffRegularFiles) {
    ScratchDir dir;
    write_bytes(dir / "target.mp4", "video");
    set_raw_meta(dir / "target.mp4", "{\"game\":\"old\"}");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "target.mp4", dir / "link.mp4");
    // Opening a FIFO can block until the other end is opened, so a writer that did this without
    // care would hang the test here.
    ASSERT_EQ(::mkfifo((dir / "fifo.mp4").c_str(), 0600), 0);

    const Meta meta{"g", "t", true};
    // /proc/version calls itself a regular file but does not take user attributes, so this row
    // covers a failure of the attribute write itself.
    for (const fs::path& path : {dir / "folder", dir / "missing.mp4", dir / "link.mp4",
                                 dir / "fifo.mp4", fs::path("/proc/version")}) {
        EXPECT_FALSE(write_meta(path, meta)) << path;
    }
    EXPECT_FALSE(fs::exists(dir / "missing.mp4"));
    EXPECT_EQ(raw_meta(dir / "folder"), "<none>");
    // The old record on the link's target shows that the link was refused, not followed.
    EXPECT_EQ(raw_meta(dir / "target.mp4"), "{\"game\":\"old\"}");
}

TEST(MetaStream, OversizedTitleFailsAndKeepsTheOldRecord) {
    ScratchDir dir;
    const fs::path file = dir / "a.mp4";
    write_bytes(file, "video");
    ASSERT_TRUE(write_meta(file, {"g", "old", false}));

    // 70,000 title bytes exceed the 65,536 an attribute can hold. The write must fail as a whole,
    // without cutting the title or dropping the earlier record.
    EXPECT_FALSE(write_meta(file, {"g", std::string(70'000, 't'), false}));
    EXPECT_EQ(read_meta(file), (Meta{"g", "old", false}));
}

}  // namespace
}  // namespace kestrava
