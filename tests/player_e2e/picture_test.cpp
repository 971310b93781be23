// The picture side of playback as the window shows it: the first frame, paused
// seeks, play from the still, the frame of each moment at several speeds, odd
// sizes and colours, a variable frame rate.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "demo_session.h"
#include "player/playback_commands.h"

namespace kestrava::test {
namespace {

using namespace std::chrono_literals;

class PlayerPicture : public PlayerScenario {};

// The source runs at 60 frames a second, so 12.5 s is frame 750. Rounding absorbs small errors in
// the logged pts.
std::int64_t frame_of(double pts) { return std::llround(pts * 60); }

// Relies on the log being in time order. The pointer leads into `log` and is valid as long as that
// object lives unchanged; it is null when no later frame was shown.
const FrameLine* first_frame_after(const DemoLog& log, double t) {
    for (const FrameLine& frame : log.frames) {
        if (frame.t > t) return &frame;
    }
    return nullptr;
}

TEST_F(PlayerPicture, OpensOnTheFirstFrameSeeksPausedAndPlaysFromTheStill) {
    const DemoLog log =
        run_demo(env.scratch / "demo", {media("bars.mp4").string(), "--seek-at", "2", "12.5",
                                        "--toggle-at", "4", "--quit-after", "12"});
    EXPECT_EQ(log.width, 1280u);
    EXPECT_EQ(log.height, 720u);
    ASSERT_FALSE(log.frames.empty());
    EXPECT_NEAR(log.frames.front().pts, 0.0, 1e-6);
    EXPECT_EQ(log.frames.front().strip, 0);
    // The indexes below need both entries, with the seek logged before the toggle.
    ASSERT_EQ(log.actions.size(), 2u);

    // The paused seek shows 12.5.
    const double seek_at = log.actions[0].t;
    const double toggle_at = log.actions[1].t;
    const FrameLine* still = first_frame_after(log, seek_at);
    ASSERT_NE(still, nullptr);
    // Without this check a seek that drew nothing while paused could go unnoticed, as the first
    // frame of play would be taken for the still.
    EXPECT_LT(still->t, toggle_at);
    EXPECT_NEAR(still->pts, 12.5, 1e-6);
    EXPECT_NEAR(still->strip, 750, 1);

    // Play starts at the still frame: nothing is dropped while FFmpeg starts.
    const FrameLine* first = first_frame_after(log, toggle_at);
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(first->pts, 12.5, 1e-6);
    EXPECT_NEAR(first->strip, 750, 1);

    std::vector<FrameLine> played;
    for (const FrameLine& frame : log.frames) {
        if (frame.t > toggle_at) played.push_back(frame);
    }
    for (const FrameLine& frame : played) {
        EXPECT_LE(std::abs(frame.strip - frame_of(frame.pts)), 1) << "pts " << frame.pts;
    }
    // 5 s of log time advance the pts by 5 s.
    const FrameLine& from = played.front();
    const auto to = std::find_if(played.begin(), played.end(),
                                 [&](const FrameLine& f) { return f.t >= from.t + 5.0; });
    ASSERT_NE(to, played.end()) << "less than 5 s of play were logged";
    // The frame found may lie slightly past 5 s, so the advance is divided by the real time
    // between the two. A pts advance of 5.10 in 5.02 s scales to 5.08, inside the 0.15 allowed.
    const double rate = (to->pts - from.pts) / (to->t - from.t);
    EXPECT_NEAR(rate * 5.0, 5.0, 0.15);
}

TEST_F(PlayerPicture, FastPlayShowsTheFrameOfEachMoment) {
    for (const double speed : {2.0, 8.0}) {
        SCOPED_TRACE(speed);
        const DemoLog log = run_demo(env.scratch / fmt::format("speed{}", speed),
                                     {media("bars.mp4").string(), "--speed",
                                      fmt::format("{}", speed), "--play", "--quit-after", "6"});
        const double fps = picture_fps(speed);
        // Half a picture interval counted in source frames, rounded down: an fps of 30 would allow
        // 1 frame, 7.5 would allow 4.
        const auto late = static_cast<std::int64_t>(60 / (2 * fps));
        ASSERT_GE(log.frames.size(), 10u);
        for (const FrameLine& frame : log.frames) {
            const std::int64_t behind = frame.strip - frame_of(frame.pts);
            EXPECT_GE(behind, -1) << "pts " << frame.pts;
            EXPECT_LE(behind, late) << "pts " << frame.pts;
        }
        // Six seconds at normal speed could not get past this point.
        EXPECT_GT(log.frames.back().pts, 6.0);
    }
}

bool colour_near(std::int64_t got, std::uint32_t want, int tolerance) {
    // -1 stands for a colour that was not read; its bits would otherwise compare as white.
    if (got < 0) return false;
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((got >> shift) & 0xFF);
        const int b = static_cast<int>((want >> shift) & 0xFF);
        // Each channel must fit by itself. For 0x20C040 against 0x1EBE3C the differences are 2, 2
        // and 4, so a tolerance of 3 rejects it because of blue.
        if (std::abs(a - b) > tolerance) return false;
    }
    return true;
}

TEST_F(PlayerPicture, OddSizesAndColoursReachTheScreen) {
    struct Case {
        const char* file;
        std::uint64_t width, height;
        std::uint32_t colour;
        int tolerance;
    };
    // patch709 is 0x20C040 through the capture's BT.709 chain; its exact decode is
    // 0x1EBE3C.
    const Case cases[] = {
        {"patch709.mp4", 1280, 720, 0x1EBE3C, 3},  {"odd301.mkv", 301, 200, 0xC04020, 8},
        {"line640.mkv", 640, 2, 0x2060E0, 8},      {"w1281.mp4", 1280, 720, 0xE0C020, 8},
        {"portrait.mp4", 1080, 1920, 0x20C0C0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A folder per case keeps the waits below from being met by the log of the case before.
        const auto folder = env.scratch / c.file;
        // The demo has to stay open while the screen is sampled, so it is not run to its end; the
        // destructor kills it when the case is over.
        DemoProcess demo(folder, {media(c.file).string(), "--quit-after", "30"});
        ASSERT_TRUE(demo.wait_first_frame()) << demo.output();
        ASSERT_TRUE(wait_until([&] { return demo.log().window_centre.has_value(); }));
        std::this_thread::sleep_for(500ms);  // the window settles where openbox put it
        // Read again after the pause, so that the centre is the latest one logged.
        const DemoLog log = demo.log();
        EXPECT_EQ(log.width, c.width);
        EXPECT_EQ(log.height, c.height);
        EXPECT_TRUE(colour_near(log.frames.front().colour, c.colour, c.tolerance))
            << fmt::format("{:06X}", log.frames.front().colour);
        const auto [x, y] = *log.window_centre;
        const auto pixel = screen_pixel(folder, x, y);
        ASSERT_TRUE(pixel.has_value());
        EXPECT_TRUE(colour_near(*pixel, c.colour, c.tolerance)) << fmt::format("{:06X}", *pixel);
    }
}

TEST_F(PlayerPicture, VariableRateShowsTheLatestSourceFrame) {
    const DemoLog log =
        run_demo(env.scratch / "vfr", {media("vfr.mkv").string(), "--play", "--quit-after", "6"});
    // Source frames n with n mod 20 < 10 were kept; the strip holds n.
    const auto kept = [](std::int64_t n) { return n >= 0 && n % 20 < 10; };
    // Counts the kept frames before n, so that a gap has no width: 45 gives 20 + 5 = 25, while 29
    // and 40, neighbours across a gap, give 19 and 20.
    const auto rank = [](std::int64_t n) {
        return n / 20 * 10 + std::min<std::int64_t>(n % 20, 10);
    };
    ASSERT_GE(log.frames.size(), 30u);
    for (const FrameLine& frame : log.frames) {
        // The small addend keeps a product just under a whole number from falling to the frame
        // before. At pts 0.6 the frame is 36, which was not kept, and the loop walks back to 29.
        std::int64_t due = static_cast<std::int64_t>(std::floor(frame.pts * 60 + 1e-6));
        while (due > 0 && !kept(due)) --due;
        EXPECT_TRUE(kept(frame.strip)) << "pts " << frame.pts << " strip " << frame.strip;
        // One kept frame of difference is allowed, even where that spans a gap in source numbers.
        EXPECT_LE(std::abs(rank(frame.strip) - rank(due)), 1)
            << "pts " << frame.pts << " strip " << frame.strip << " due " << due;
    }
}

}  // namespace
}  // namespace kestrava::test
