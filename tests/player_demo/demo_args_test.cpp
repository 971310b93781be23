/*
 * Checks how the demo's command line becomes a DemoOptions or an error text. The tests pass
 * literal arguments, without a program name, through one small helper. Accepted lines are mostly
 * compared whole with a DemoOptions filled in by hand, so an option that also touches a foreign
 * field fails too. Refused lines must carry a message that is not empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "player_demo_args.h"

namespace kestrava {
namespace {

// The vector dies when this returns, but the views in it point to string literals, which live as
// long as the program.
std::expected<DemoOptions, std::string> parse(std::vector<std::string_view> args) {
    return parse_demo_args(args);
}

TEST(DemoArgs, ReadsEveryOption) {
    // The two --cut options must add up instead of replacing each other. The timed options differ
    // in length: --seek-at and --cut-at take a time and a target, while --toggle-at, --release-at
    // and --close-at take the time alone.
    const auto options = parse({"--play",   "--seek",      "12.5",       "--speed",
                                "0.5",      "--cut",       "5:7",        "--cut",
                                "10.25:11", "--mute",      "1:2",        "--volumes",
                                "0.5:1",    "--master",    "0.25",       "--quit-after",
                                "6",        "--log",       "/tmp/x.log", "--seek-at",
                                "1.5",      "3",           "--cut-at",   "2",
                                "5:7",      "--toggle-at", "4",          "--release-at",
                                "4.5",      "--close-at",  "5",          "/m/a b.mp4"});
    // An assertion, because reading the value of a refused line below would be undefined.
    ASSERT_TRUE(options.has_value()) << options.error();
    DemoOptions want;
    want.file = "/m/a b.mp4";
    want.play = true;
    want.seek = 12.5;
    want.speed = 0.5;
    want.cuts = {{5, 7}, {10.25, 11}};
    want.mutes = {{1, 2}};
    want.volumes = std::pair{0.5f, 1.0f};
    want.master = 0.25f;
    want.quit_after = 6;
    want.log = "/tmp/x.log";
    using Kind = DemoAction::Kind;
    // The actions keep the order of the command line. Fields a kind does not use stay at their
    // defaults, which the whole comparison checks as well.
    want.actions = {{.at = 1.5, .kind = Kind::Seek, .a = 3},
                    {.at = 2, .kind = Kind::Cut, .a = 5, .b = 7},
                    {.at = 4, .kind = Kind::Toggle},
                    {.at = 4.5, .kind = Kind::Release},
                    {.at = 5, .kind = Kind::Close}};
    EXPECT_EQ(*options, want);
}

// The result must equal a default DemoOptions apart from the file, so a parser that fills in a
// value of its own fails here.
TEST(DemoArgs, FileAloneOpensPausedWithNothingSet) {
    const auto options = parse({"clip.mkv"});
    ASSERT_TRUE(options.has_value());
    DemoOptions want;
    want.file = "clip.mkv";
    EXPECT_EQ(*options, want);
}

// "mute" sets a flag of its own and leaves the level unset. The file comes first here, so its
// place among the options is free.
TEST(DemoArgs, MasterMute) {
    const auto options = parse({"a.mp4", "--master", "mute"});
    ASSERT_TRUE(options.has_value());
    EXPECT_TRUE(options->master_muted);
    EXPECT_FALSE(options->master.has_value());
}

TEST(DemoArgs, RefusesWhatDoesNotRead) {
    // Each row breaks one rule. Numbers must be read to their last character, so "12x" and "1,5"
    // are refused instead of passing as 12 and 1.
    const std::vector<std::vector<std::string_view>> cases = {
        {},                               // no file
        {"a.mp4", "b.mp4"},               // two files
        {"a.mp4", "--seek"},              // value missing
        {"a.mp4", "--seek", "1,5"},       // decimal comma
        {"a.mp4", "--seek", "12x"},       // trailing text
        {"a.mp4", "--speed", "nan"},      // not finite
        {"a.mp4", "--seek", "inf"},       //
        {"a.mp4", "--cut", "5"},          // no colon
        {"a.mp4", "--mute", "5:"},        // half a range
        {"a.mp4", "--volumes", "a:1"},    //
        {"a.mp4", "--master", "loud"},    //
        {"a.mp4", "--seek-at", "1"},      // the target missing
        {"a.mp4", "--cut-at", "1", "2"},  // not a range
        {"a.mp4", "--frobnicate"},        // unknown
    };
    for (const auto& args : cases) {
        const auto options = parse(args);
        // back() on an empty vector is undefined, so the row without arguments gets a name of its
        // own.
        EXPECT_FALSE(options.has_value()) << (args.empty() ? "(none)" : args.back());
        // error() may be read just when there is no value, so a line that was wrongly accepted
        // skips this check.
        if (!options) {
            EXPECT_FALSE(options.error().empty());
        }
    }
}

}  // namespace
}  // namespace kestrava
