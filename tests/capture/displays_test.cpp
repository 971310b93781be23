/*
 * Checks how the monitors of an X display are listed and how a window is matched to one of them,
 * on private servers and on the shared test display. A private server is put in use by an
 * override, and whole monitor lists are compared, so names, order, offsets and sizes all count.
 * The same list then goes to window_monitor, and one of its entries becomes the picture source of
 * a real FFmpeg run, which ties the listed geometry to the recorded size. The last test ends a
 * server while it is in use and expects empty answers.
 */
#include "engine/displays.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/capture_command.h"
#include "engine/settings.h"
#include "platform/displays.h"
#include "support/scratch.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

using test::TestWindows;

// Width and height of the first video stream, as ffprobe reads them.
std::string probe_size(const std::filesystem::path& file) {
    std::string out = test::program_output(
        "/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=width,height", "-of", "csv=p=0:s=x", file.string()});
    // Without a newline find returns npos and substr keeps the whole text, so empty output gives
    // an empty size.
    return out.substr(0, out.find('\n'));  // the stream may be listed twice (program, streams)
}

TEST(Displays, XvfbScreenIsOneMonitor) {
    test::PrivateDisplay display("1280x720x24");
    ASSERT_FALSE(display.name().empty());
    test::DisplayOverride use(display.name());
    EXPECT_EQ(enumerate_monitors(), (std::vector<Monitor>{{"screen", 0, 0, 1280, 720}}));
}

TEST(Displays, TwoMonitorsWindowsAndCapture) {
    test::PrivateDisplay display("1600x600x24");
    ASSERT_FALSE(display.name().empty());
    test::DisplayOverride use(display.name());
    const std::vector<std::string> env{"DISPLAY=" + display.name()};
    // xrandr takes pixels/millimetres for each side, then the offset: LEFT covers x 0 to 999 and
    // RIGHT x 1000 to 1599 of the 1600 pixel screen.
    ASSERT_EQ(test::run_program("/usr/bin/xrandr",
                                {"--setmonitor", "LEFT", "1000/260x600/160+0+0", "none"}, env),
              0);
    ASSERT_EQ(test::run_program("/usr/bin/xrandr",
                                {"--setmonitor", "RIGHT", "600/160x600/160+1000+0", "screen"}, env),
              0);
    const std::vector<Monitor> monitors = enumerate_monitors();
    ASSERT_EQ(monitors,
              (std::vector<Monitor>{{"LEFT", 0, 0, 1000, 600}, {"RIGHT", 1000, 0, 600, 600}}));

    // No window manager here: the windows stay where they ask to be.
    struct Case {
        std::string position;
        std::string size;
        std::size_t index;
    };
    // The monitor with the larger share of the window wins. At x 800 a 400 pixel wide window has
    // 200 on each side of x 1000, so the tie goes to the lower index. At x 1700 it is 100 from
    // RIGHT's edge and 700 from LEFT's.
    const std::vector<Case> cases{
        {"100,100", "400x300", 0}, {"1100,100", "400x300", 1},
        {"900,0", "400x300", 1},   // 100 on the left, 300 on the right
        {"800,0", "400x300", 0},   // equal halves: the first
        {"1700,700", "50x50", 1},  // off screen: the nearest
    };
    for (const Case& c : cases) {
        TestWindows w({"--title", "W", "--position", c.position, "--size", c.size});
        ASSERT_NE(w.id(), 0u);
        EXPECT_EQ(window_monitor(w.id(), monitors), c.index) << c.position << " " << c.size;
        const std::uint32_t gone = w.id();
        w.close();
        // The window disappears some time after the request, so its absence is polled for before
        // the lookup that must find nothing.
        EXPECT_TRUE(test::wait_until([&] { return !window_root_rect(gone); }));
        EXPECT_EQ(window_monitor(gone, monitors), std::nullopt);
    }

    // Capturing the second monitor records its size.
    test::ScratchDir dir;
    Settings s;
    s.codec = "libx264";
    s.fps = 10;
    s.system_audio = false;
    CaptureCommandInput in;
    in.display = display.name();
    // RIGHT is 600x600 and LEFT 1000x600, so the recorded size tells which of the two was
    // captured.
    in.source = PictureSource::of_monitor(monitors[1]);
    in.ring = dir.path();
    Command command;
    command.program = "/usr/bin/ffmpeg";
    command.args = capture_args(s, in);
    auto ffmpeg = spawn(command);
    ASSERT_TRUE(ffmpeg) << ffmpeg.error();
    const std::filesystem::path segment = dir / "seg0000.ts";
    // The segment can exist before ffprobe can read a size from it, so both conditions are polled
    // together.
    EXPECT_TRUE(test::wait_until(
        [&] { return std::filesystem::exists(segment) && probe_size(segment) == "600x600"; },
        std::chrono::seconds(20)))
        << probe_size(segment);
    ffmpeg->kill();
    (void)ffmpeg->wait();
}

TEST(Displays, WindowOnTheSharedDisplay) {
    TestWindows w({"--title", "Placed", "--size", "400x300"});
    ASSERT_NE(w.id(), 0u);
    const std::optional<RootRect> rect = window_root_rect(w.id());
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->width, 400u);
    EXPECT_EQ(rect->height, 300u);
    const std::vector<Monitor> monitors = enumerate_monitors();
    ASSERT_FALSE(monitors.empty());
    EXPECT_EQ(window_monitor(w.id(), monitors), std::optional<std::size_t>(0));
}

TEST(Displays, LostAndMissingConnection) {
    {
        // Held by pointer so that the server can end while the override still names it.
        auto display = std::make_unique<test::PrivateDisplay>("640x480x24");
        ASSERT_FALSE(display->name().empty());
        test::DisplayOverride use(display->name());
        EXPECT_EQ(enumerate_monitors(), (std::vector<Monitor>{{"screen", 0, 0, 640, 480}}));
        display.reset();  // the server goes away under the open connection
        EXPECT_EQ(enumerate_monitors(), std::vector<Monitor>{});
        // The monitor list is written out here, so the missing answer comes from the failed window
        // lookup and not from an empty list.
        EXPECT_EQ(window_monitor(1, {{"screen", 0, 0, 640, 480}}), std::nullopt);
    }
    {
        test::DisplayOverride none(std::nullopt);
        EXPECT_EQ(enumerate_monitors(), std::vector<Monitor>{});
    }
    // Back on the shared display, a fresh connection answers.
    EXPECT_FALSE(enumerate_monitors().empty());
}

}  // namespace
}  // namespace kestrava
