/*
 * Checks which targets reach the desktop's default handler, and in what form, when a target is
 * opened, a folder is opened or a file is shown in its folder. The tests that open something share
 * one record of handled targets: they clear it, make the call, then wait for a given number of
 * entries and compare the whole list. A refusal leaves nothing to wait for, so it is proved by
 * opening a sentinel afterwards and finding it alone in the record.
 */
#include "platform/shell_open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bus_support.h"
#include "desktop_env.h"
#include "fake_file_manager.h"
#include "platform/gtk_thread.h"
#include "platform/process.h"
#include "support/scratch.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::FakeFileManager;
using test::forget_handled_targets;
using test::handled_targets;
using test::shell_desktop;
using test::wait_for_handled_targets;

constexpr const char* kSentinel = "https://sentinel.example/done";

// After refused targets: one accepted target, waited for, must be the only thing the
// handler ever got, so nothing was started for the refused ones.
void expect_only_sentinel_handled() {
    // On failure ASSERT_TRUE leaves only this helper, so the calling test still runs its own
    // cleanup.
    ASSERT_TRUE(open_in_shell(kSentinel));
    EXPECT_EQ(wait_for_handled_targets(1), std::vector<std::string>{kSentinel});
}

// The scheme matches in either case, yet the URI comes back with its spelling unchanged. An
// absolute path is escaped byte by byte in UTF-8 with its slashes kept: "В" gives %D0%92, a blank
// %20, "#" %23 and "%" %25. Plain http, relative paths, "~" and a bare "https:" are refused.
TEST(ShellUriTest, AcceptedAndRefusedTargets) {
    const struct {
        const char* target;
        const char* uri;  // nullptr: refused
    } cases[] = {
        {"https://example.org/a?b=1", "https://example.org/a?b=1"},
        {"HTTPS://example.org/", "HTTPS://example.org/"},
        {"file:///home/u/a.mp4", "file:///home/u/a.mp4"},
        {"/home/u/Видео/a b#1%.mp4",
         "file:///home/u/%D0%92%D0%B8%D0%B4%D0%B5%D0%BE/a%20b%231%25.mp4"},
        {"http://example.org/", nullptr},
        {"javascript:alert(1)", nullptr},
        {"ftp://example.org/", nullptr},
        {"mailto:a@b.c", nullptr},
        {"videos/a.mp4", nullptr},
        {"./a", nullptr},
        {"~/a", nullptr},
        {"", nullptr},
        {"https:", nullptr},
    };
    for (const auto& c : cases) {
        const auto uri = shell_uri(c.target);
        if (c.uri == nullptr) {
            EXPECT_FALSE(uri.has_value()) << c.target;
        } else {
            // The fallback text makes a wrongly refused target fail as a readable mismatch instead
            // of reading an empty optional.
            EXPECT_EQ(uri.value_or("(refused)"), c.uri) << c.target;
        }
    }
}

TEST(OpenInShellTest, AcceptedTargetsReachTheDefaultHandlerExactly) {
    const auto& desktop = shell_desktop();
    const struct {
        std::string target;
        std::string handled;
    } cases[] = {
        {"https://example.org/watch?v=a1&t=5%20s", "https://example.org/watch?v=a1&t=5%20s"},
        {desktop.video.string(), desktop.video.string()},
        {"file://" + desktop.video.string(), desktop.video.string()},
        {desktop.files.string(), desktop.files.string()},
    };
    for (const auto& c : cases) {
        // Cleared for each case, or the entry of the case before would satisfy the wait for one
        // target.
        forget_handled_targets();
        EXPECT_TRUE(open_in_shell(c.target)) << c.target;
        EXPECT_EQ(wait_for_handled_targets(1), std::vector<std::string>{c.handled}) << c.target;
    }
    forget_handled_targets();
}

TEST(OpenInShellTest, RefusedAndMissingTargetsStartNothing) {
    const auto& desktop = shell_desktop();
    forget_handled_targets();
    // The last target has an acceptable form and is refused only because no such file exists.
    for (const std::string& target : std::vector<std::string>{
             "http://example.org/", "javascript:x", "clip.mp4", "", "ftp://example.org/a",
             (desktop.files / "missing.mp4").string()}) {
        EXPECT_FALSE(open_in_shell(target)) << target;
    }
    expect_only_sentinel_handled();
    forget_handled_targets();
}

TEST(OpenFolderTest, MissingAbsoluteFolderIsMadeThenOpened) {
    // Two levels deep, so the parent "made" has to be created along with the folder itself.
    const fs::path folder = shell_desktop().files / "made" / "Replays";
    forget_handled_targets();
    open_folder(folder);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(wait_for_handled_targets(1), std::vector<std::string>{folder.string()});
    forget_handled_targets();
}

TEST(OpenFolderTest, RelativeFolderIsNeitherMadeNorOpened) {
    test::ScratchDir scratch;
    const fs::path before = fs::current_path();
    // A relative folder made by mistake would land in the scratch folder, where the check below
    // looks for it. The working directory belongs to the whole process, so it is put back before
    // the scratch folder goes.
    fs::current_path(scratch.path());
    forget_handled_targets();
    open_folder("Kestrava/out");
    EXPECT_FALSE(fs::exists(scratch / "Kestrava"));
    fs::current_path(before);
    expect_only_sentinel_handled();
    forget_handled_targets();
}

class ShowInExplorerTest : public ::testing::Test {
   protected:
    // A fatal failure in SetUp keeps the test body from running without GTK.
    void SetUp() override { ASSERT_TRUE(start_gtk_thread()) << "GTK needs the test display"; }

    // A file whose name holds a blank, '#', '%' and a byte that is not UTF-8.
    fs::path awkward_file() {
        // The hex escape ends at the dot because "." is no hex digit; a letter from a to f there
        // would be read as part of it.
        const fs::path file = scratch_ / std::string("a b#1%\xFF.mp4");
        test::write_bytes(file, "x");
        return file;
    }

    test::ScratchDir scratch_;
};

TEST_F(ShowInExplorerTest, FileManagerGetsOneEscapedUri) {
    const fs::path log = scratch_ / "shown.log";
    FakeFileManager manager(log, false);
    const fs::path file = awkward_file();
    forget_handled_targets();
    show_in_explorer(file);
    std::string shown;
    // The text that ends the wait is the same text compared below, as the lambda stores each read
    // in shown.
    EXPECT_TRUE(test::wait_until([&] {
        shown = test::read_bytes(log);
        return !shown.empty();
    }));
    // The folder part comes from shell_uri, but the file name is spelled out by hand, so the byte
    // 0xFF must appear as %FF and not be dropped or replaced.
    const std::string folder_uri = *shell_uri(scratch_.path().string());
    EXPECT_EQ(shown, folder_uri + "/a%20b%231%25%FF.mp4\n");
    expect_only_sentinel_handled();
    forget_handled_targets();
}

// Both a file manager that answers with an error and none at all must lead to the containing
// folder being opened by the default handler.
TEST_F(ShowInExplorerTest, FolderOpensWhenTheFileManagerErrsOrIsMissing) {
    for (const bool running : {true, false}) {
        const fs::path log = scratch_ / "shown.log";
        // Declared inside the loop, so the failing file manager of the first pass is stopped
        // before the second pass runs without one.
        std::unique_ptr<FakeFileManager> manager;
        if (running) manager = std::make_unique<FakeFileManager>(log, true);
        const fs::path file = awkward_file();
        forget_handled_targets();
        show_in_explorer(file);
        EXPECT_EQ(wait_for_handled_targets(1), std::vector<std::string>{scratch_.path().string()})
            << "file manager running: " << running;
        EXPECT_FALSE(fs::exists(log));
    }
    forget_handled_targets();
}

}  // namespace
}  // namespace kestrava
