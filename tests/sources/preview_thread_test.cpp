// The preview thread with FFmpeg: a real monitor still, the order of its work and
// its stop after a cancel (a logging FFmpeg stand-in that sleeps), and a hung
// FFmpeg killed at its limit while the window stills still come.
#include "sources/preview_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "sources/monitor_preview.h"
#include "sources/preview_pixels.h"
#include "support/scratch.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;
using test::ScratchDir;
using test::TestWindows;
using test::wait_until;

// The script needs both its "#!" line and the execute permission to be started like a program.
std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body) {
    test::write_bytes(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// A file that does not exist yet counts as 0 lines, so a test can poll the log before the first
// run has written it.
std::size_t line_count(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// Returns a copy made under the lock, so the caller can inspect it while the preview thread is
// still adding results.
std::vector<SourcePreview> take(PreviewShared& shared) {
    const std::lock_guard lock(shared.lock);
    return shared.results;
}

const std::vector<Monitor> kTwoMonitors = {{"A", 0, 0, 640, 360}, {"B", 640, 0, 640, 360}};

TEST(PreviewThread, MonitorStillWithTheRealFfmpeg) {
    const auto still = capture_monitor_preview("/usr/bin/ffmpeg", {"screen", 0, 0, 1280, 720});
    ASSERT_TRUE(still.has_value());
    EXPECT_EQ(still->size(), kPreviewBytes);
}

TEST(PreviewThread, MonitorStillsFirstThenIconAndStillPerWindow) {
    ScratchDir dir;
    const auto log = dir / "runs.log";
    // The script logs its eleventh argument, which is 0 for the first monitor and 640 for the
    // second. The braces matter: the shell reads $11 as $1 followed by a 1.
    const auto ffmpeg =
        write_script(dir / "ffmpeg", "echo \"${11}\" >> '" + log.string() + "'\nsleep 0.3\n");
    TestWindows window({"--title", "order", "--color", "00FF00", "--icon", "32x32:FF0000FF"});
    ASSERT_NE(window.id(), 0u);
    auto shared = std::make_shared<PreviewShared>();
    // Called directly on the test's own thread, so all the work is done when it returns and no
    // wait is needed. Two monitors, one icon and one window still make the four results.
    source_preview_thread({{{window.id(), "/opt/order"}}, ffmpeg, kTwoMonitors, shared});
    const std::vector<SourcePreview> results = take(*shared);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].key, PreviewKey::monitor(0));
    EXPECT_EQ(results[1].key, PreviewKey::monitor(1));
    EXPECT_TRUE(results[0].rgba.empty());  // the stand-in prints nothing
    EXPECT_EQ(results[2].key, PreviewKey::exe("/opt/order"));
    EXPECT_EQ(results[2].rgba.size(), kIconBytes);
    EXPECT_EQ(results[3].key, PreviewKey::window(window.id()));
    EXPECT_EQ(results[3].rgba.size(), kPreviewBytes);
    // Monitor by monitor, by their rectangles.
    EXPECT_EQ(test::read_bytes(log), "0\n640\n");
}

TEST(PreviewThread, CancelStopsAfterTheRunningStep) {
    ScratchDir dir;
    const auto log = dir / "runs.log";
    // The line is written before the sleep, so it shows up while the run is still going and the
    // cancel lands within those 2 s.
    const auto ffmpeg =
        write_script(dir / "ffmpeg", "echo run >> '" + log.string() + "'\nsleep 2\n");
    auto shared = std::make_shared<PreviewShared>();
    std::vector<Monitor> three = kTwoMonitors;
    three.push_back({"C", 1280, 0, 640, 360});
    // The window id 1 needs no real window, because the cancel comes before the three monitors are
    // through.
    ASSERT_TRUE(start_preview_thread({{{1, "/opt/x"}}, ffmpeg, three, shared}));
    ASSERT_TRUE(wait_until([&] { return line_count(log) == 1; }));
    shared->cancel = true;
    ASSERT_TRUE(wait_until([&] { return shared->ended.load(); }, 10s));
    // Without the cancel there would be one line for each of the three monitors.
    EXPECT_EQ(line_count(log), 1u);
    // At most the step that was running when the picker went.
    EXPECT_LE(take(*shared).size(), 1u);
}

TEST(PreviewThread, HungFfmpegIsKilledAtItsLimitAndWindowsStillCome) {
    ScratchDir dir;
    // With exec the sleep takes over the shell's process, so killing the started process ends the
    // sleep too and leaves no child behind.
    const auto ffmpeg = write_script(dir / "ffmpeg", "exec sleep 60\n");
    TestWindows window({"--title", "after hang", "--color", "0000FF"});
    ASSERT_NE(window.id(), 0u);
    auto shared = std::make_shared<PreviewShared>();
    const auto start = std::chrono::steady_clock::now();
    // One monitor only, so a single time limit has to run out before the window's turn.
    ASSERT_TRUE(
        start_preview_thread({{{window.id(), "/opt/y"}}, ffmpeg, {kTwoMonitors[0]}, shared}));
    // The window manager gives the window an icon, so its still comes last.
    const auto still_came = [&] {
        const auto results = take(*shared);
        return !results.empty() && results.back().key == PreviewKey::window(window.id());
    };
    ASSERT_TRUE(wait_until(still_came, 30s));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the hung run was given its time, the upper one that it was killed
    // long before its 60 s were over.
    EXPECT_GE(waited, 9s);
    EXPECT_LT(waited, 25s);
    const std::vector<SourcePreview> results = take(*shared);
    EXPECT_EQ(results.front().key, PreviewKey::monitor(0));
    EXPECT_TRUE(results.front().rgba.empty());
    EXPECT_EQ(results.back().rgba.size(), kPreviewBytes);
    // Waits for the thread to end before the script's folder and the test window are removed.
    ASSERT_TRUE(wait_until([&] { return shared->ended.load(); }));
}

}  // namespace
}  // namespace kestrava
