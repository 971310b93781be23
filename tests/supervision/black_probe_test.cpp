// The black-frame probe with the real FFmpeg on libx264 segments, and with the
// faults that must give no verdict: a folder at the segment's path and an FFmpeg
// that never ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/black_frame_probe.h"
#include "gallery/run_with_timeout.h"
#include "support/scratch.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Used both to encode the test segments and as the program under the probe, so these tests need
// FFmpeg installed at this path.
const fs::path kFfmpeg = "/usr/bin/ffmpeg";

// A 2-s libx264 TS segment of a lavfi source, as the capture writes them.
fs::path make_segment(const fs::path& folder, const std::string& name, const std::string& source) {
    // The sources run at 25 frames a second, so 2 s make 50 frames, and -g 50 sets a keyframe
    // interval as long as the segment. Failures are reported with EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    const fs::path out = folder / name;
    Command command;
    command.program = kFfmpeg;
    command.args = {"-hide_banner", "-loglevel", "error",  "-f",        "lavfi",   "-i",
                    source,         "-t",        "2",      "-c:v",      "libx264", "-g",
                    "50",           "-f",        "mpegts", out.string()};
    EXPECT_TRUE(run_with_timeout(command, std::chrono::seconds(60)).has_value());
    EXPECT_TRUE(fs::is_regular_file(out));
    return out;
}

class BlackProbe : public ::testing::Test {
   protected:
    test::ScratchDir scratch_;
};

// The verdict has three states: true for black, false for a picture, and no value when nothing
// could be decided.
TEST_F(BlackProbe, BlackAndNotBlackSegments) {
    const fs::path black =
        make_segment(scratch_.path(), "seg0000.ts", "color=black:s=320x180:r=25");
    const fs::path moving = make_segment(scratch_.path(), "seg0001.ts", "testsrc2=s=320x180:r=25");
    EXPECT_EQ(probe_black_frame(kFfmpeg, black), true);
    EXPECT_EQ(probe_black_frame(kFfmpeg, moving), false);
}

TEST_F(BlackProbe, NoVerdictForAFolderOrAMissingProgram) {
    const fs::path folder = scratch_ / "seg0000.ts";
    fs::create_directory(folder);
    EXPECT_EQ(probe_black_frame(kFfmpeg, folder), std::nullopt);
    // The segment is a good one, so the missing program is the only possible cause of the empty
    // result.
    const fs::path segment =
        make_segment(scratch_.path(), "seg0001.ts", "color=black:s=64x36:r=25");
    EXPECT_EQ(probe_black_frame(scratch_ / "no-ffmpeg", segment), std::nullopt);
}

TEST_F(BlackProbe, AHangingFfmpegIsKilledAtTheLimit) {
    const fs::path fake = scratch_ / "ffmpeg";
    const fs::path pid_file = scratch_ / "pid";
    // The shell writes its own pid, and exec then turns that same process into sleep. The pid in
    // the file is therefore the process the probe has to kill, not the parent of it.
    test::write_bytes(fake, "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nexec sleep 60\n");
    ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
    const fs::path segment =
        make_segment(scratch_.path(), "seg0000.ts", "color=black:s=64x36:r=25");

    // The clock starts after the segment is encoded, so only the probe is measured.
    const auto start = Clock::now();
    EXPECT_EQ(probe_black_frame(fake, segment), std::nullopt);
    const auto took = Clock::now() - start;
    // The two bounds enclose a limit of about 5 s: the probe must really wait for a slow FFmpeg,
    // yet give up long before the 60 s of the sleep.
    EXPECT_GE(took, std::chrono::milliseconds(4900));
    EXPECT_LE(took, std::chrono::milliseconds(7000));

    const std::string pid = test::read_bytes(pid_file);
    ASSERT_FALSE(pid.empty());
    // The entry in /proc stays for a killed process until its parent has waited for it, so its
    // disappearance shows both the kill and the reaping.
    const fs::path proc = fs::path("/proc") / pid.substr(0, pid.find('\n'));
    EXPECT_TRUE(test::wait_until([&] { return !fs::exists(proc); }, std::chrono::seconds(3)))
        << "the probe was killed and reaped";
}

// The frame is scaled to 16 by 9 pixels at one gray byte each, which gives the 144 bytes that
// black_verdict expects.
TEST(BlackProbeArgs, DecodesTheFirstFrameOfTheSegment) {
    const std::vector<std::string> expected = {
        "-hide_banner", "-loglevel", "error", "-i",  "/r/seg0001.ts", "-map",
        "0:v",          "-frames:v", "1",     "-vf", "scale=16:9",    "-f",
        "rawvideo",     "-pix_fmt",  "gray",  "-"};
    EXPECT_EQ(black_probe_args("/r/seg0001.ts"), expected);
}

}  // namespace
}  // namespace kestrava
