// The waveform: block levels, the reader over real pipes (FFmpeg on made files,
// and small scripts standing in for FFmpeg where the output or the timing must
// be exact), stopping and replacing a job while it loads, and jobs that finish
// at once.
#include "player/waveform.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "media_fixtures.h"
#include "support/scratch.h"
#include "video_support.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;
using test::ScratchDir;

// Copies the levels inside the callback, so the returned vector stays fixed while the job goes on
// adding entries. Tests compare two such snapshots to see whether loading has stopped.
std::vector<float> levels(const WaveformJob& job) {
    std::vector<float> copy;
    job.read([&](std::span<const float> peaks) { copy.assign(peaks.begin(), peaks.end()); });
    return copy;
}

// Polls every 10 ms. The condition is tested before the deadline, so it runs at least once and
// still counts if it comes true during the last sleep.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Gone means reaped: a zombie still answers signal 0.
bool process_gone(pid_t pid) { return kill(pid, 0) == -1 && errno == ESRCH; }

// Gives -1 when the file is missing or still empty, because the failed read leaves the initial
// value alone. Callers therefore check for a pid above 0.
pid_t read_pid(const std::filesystem::path& file) {
    pid_t pid = -1;
    std::ifstream(file) >> pid;
    return pid;
}

// A stand-in for FFmpeg: a script that writes its pid to `pid_file` and then
// runs `body` with FFmpeg's arguments.
std::filesystem::path stand_in(const ScratchDir& dir, std::string_view name,
                               std::string_view body) {
    const std::filesystem::path script = dir / name;
    // The pid is written before the body runs, so the file's presence shows that the script was
    // started. `$$` is the shell's own pid, and a body that uses exec keeps it. The file name is
    // fixed, so two scripts that run at once need separate directories.
    test::write_script(script, "#!/bin/sh\necho $$ > '" + (dir / "pid").string() + "'\n" +
                                   std::string(body) + "\n");
    return script;
}

TEST(Waveform, BlockPeak) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        float want;
    };
    // Samples are signed 16-bit, low byte first, and the level is the largest magnitude over
    // 32768. For example 0x00 0xC0 is -16384, which gives 0.5. The magnitude of -32768 does not
    // fit in 16 signed bits, so it has to be taken in a wider type to reach 1.0.
    const Case cases[] = {
        {"silence", std::vector<std::uint8_t>(800, 0), 0.0f},
        {"full-scale negative", {0x00, 0x00, 0x00, 0x80, 0x10, 0x00}, 1.0f},
        {"half scale", {0x00, 0x40, 0x00, 0x01}, 0.5f},
        {"half scale negative", {0x00, 0xC0}, 0.5f},
        {"largest positive", {0xFF, 0x7F}, 32767.0f / 32768.0f},
        {"odd last byte ignored", {0x00, 0x40, 0xFF}, 0.5f},
        {"one byte", {0xFF}, 0.0f},
        {"nothing", {}, 0.0f},
    };
    // Exact comparison works here because dividing a 16-bit value by a power of two loses nothing
    // in a float.
    for (const Case& c : cases) EXPECT_EQ(block_peak(c.bytes), c.want) << c.name;
}

TEST(Waveform, EntriesPerFiftyMilliseconds) {
    struct Case {
        const char* seconds;
        std::size_t entries;
    };
    // 10 s / 50 ms = 200 entries. The extra 10 ms fill a fifth of a block, and that short block
    // still gets an entry. It holds over four periods of the 440 Hz tone, so its peak is near 0.5
    // like the others.
    const Case cases[] = {{"10", 200}, {"10.01", 201}};
    for (const Case& c : cases) {
        const auto file =
            test::player_fixture(std::string("sine") + c.seconds + ".wav",
                                 {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t):s=8000", "-t",
                                  c.seconds, "-c:a", "pcm_s16le"});
        WaveformJob job = WaveformJob::start(test::ffmpeg_path(), file, true);
        ASSERT_TRUE(wait_until([&] { return job.done(); }, 30s)) << c.seconds;
        const std::vector<float> peaks = levels(job);
        ASSERT_EQ(peaks.size(), c.entries) << c.seconds;
        for (float p : peaks) EXPECT_NEAR(p, 0.5f, 0.01f) << c.seconds;
    }
}

TEST(Waveform, ThreeTrackFileGivesTrackZero) {
    // Track 0 peaks at 0.1; tracks 1 and 2 at 0.5 and 0.9.
    WaveformJob job = WaveformJob::start(test::ffmpeg_path(), test::three_track_file(), true);
    ASSERT_TRUE(wait_until([&] { return job.done(); }, 30s));
    const std::vector<float> peaks = levels(job);
    // 3 s at 50 ms an entry. The bounds below leave out the levels of tracks 1 and 2.
    ASSERT_EQ(peaks.size(), 60u);
    for (float p : peaks) {
        EXPECT_GT(p, 0.05f);
        EXPECT_LT(p, 0.2f);
    }
}

TEST(Waveform, ReaderOverExactBytes) {
    ScratchDir dir;
    struct Case {
        const char* name;
        const char* output;  // shell commands writing the stand-in's output
        std::vector<float> want;
    };
    // 800 bytes are one block of 400 samples, so the two bytes after the zeros start a second
    // entry. A lone byte holds no whole sample and adds no entry, although block_peak gives 0 for
    // it.
    const Case cases[] = {
        {"silence then full scale", "head -c 800 /dev/zero; printf '\\000\\200'", {0.0f, 1.0f}},
        {"odd last byte", "printf '\\000\\100\\377'", {0.5f}},
        {"a lone byte", "printf '\\377'", {}},
        {"nothing", "true", {}},
    };
    for (const Case& c : cases) {
        const auto program = stand_in(dir, "out.sh", c.output);
        WaveformJob job = WaveformJob::start(program, "/m/a b.mp4", true);
        ASSERT_TRUE(wait_until([&] { return job.done(); }, 10s)) << c.name;
        EXPECT_EQ(levels(job), c.want) << c.name;
    }
}

TEST(Waveform, FinishedAtOnceWithoutSoundOrProgram) {
    ScratchDir dir;
    const auto program = stand_in(dir, "never.sh", "exit 0");
    const WaveformJob silent = WaveformJob::start(program, "/m/a b.mp4", false);
    EXPECT_TRUE(silent.done());
    EXPECT_TRUE(levels(silent).empty());

    // A directory can't be executed, so this start fails. The job must be done as soon as start
    // returns, hence no waiting here.
    const WaveformJob folder = WaveformJob::start(dir.path(), test::three_track_file(), true);
    EXPECT_TRUE(folder.done());
    EXPECT_TRUE(levels(folder).empty());

    const WaveformJob empty;
    EXPECT_TRUE(empty.done());

    // No process ever ran for the file without sound.
    std::this_thread::sleep_for(300ms);
    // The pause above gives a script started by mistake the time to write its pid file; checking
    // at once could miss it.
    EXPECT_FALSE(std::filesystem::exists(dir / "pid"));
}

// FFmpeg reading its input at its own pace (-re), so that a job stays loading
// for the file's 3 s.
std::filesystem::path slow_ffmpeg(const ScratchDir& dir) {
    // exec replaces the shell with FFmpeg under the same pid, so the pid file names FFmpeg itself
    // and the tests can watch it end. -re is an input option and has to stand before the -i among
    // the passed arguments.
    return stand_in(dir, "slow-ffmpeg.sh",
                    "exec '" + test::ffmpeg_path().string() + "' -re \"$@\"");
}

TEST(Waveform, StopWhileLoadingKeepsLevels) {
    ScratchDir dir;
    WaveformJob job = WaveformJob::start(slow_ffmpeg(dir), test::three_track_file(), true);
    // Five entries are 250 ms of sound, which leaves most of the 3 s file unread when the job is
    // stopped.
    ASSERT_TRUE(wait_until([&] { return levels(job).size() >= 5; }, 20s));
    EXPECT_FALSE(job.done());
    const pid_t pid = read_pid(dir / "pid");
    ASSERT_GT(pid, 0);

    const auto before = std::chrono::steady_clock::now();
    job.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 200ms);  // never waits for FFmpeg
    ASSERT_TRUE(wait_until([&] { return job.done(); }, 5s));
    const std::size_t kept = levels(job).size();
    EXPECT_GE(kept, 5u);
    EXPECT_LT(kept, 60u);
    EXPECT_TRUE(wait_until([&] { return process_gone(pid); }, 5s));
    std::this_thread::sleep_for(100ms);
    // At FFmpeg's real-time pace the 100 ms pause would bring about two more entries, so an equal
    // count shows that nothing is added after the stop.
    EXPECT_EQ(levels(job).size(), kept);
}

TEST(Waveform, ReplacingWhileLoadingEndsTheOldFfmpeg) {
    ScratchDir old_dir;
    ScratchDir new_dir;
    const auto file = test::three_track_file();
    WaveformJob job = WaveformJob::start(slow_ffmpeg(old_dir), file, true);
    ASSERT_TRUE(wait_until([&] { return !levels(job).empty(); }, 20s));
    const pid_t old_pid = read_pid(old_dir / "pid");
    ASSERT_GT(old_pid, 0);

    // The assignment has to end the old job's process while the new one starts. An empty,
    // unfinished job right after it shows that neither the old levels nor the old job's stopped
    // state carried over.
    job = WaveformJob::start(slow_ffmpeg(new_dir), file, true);
    EXPECT_TRUE(levels(job).empty());
    EXPECT_FALSE(job.done());
    EXPECT_TRUE(wait_until([&] { return process_gone(old_pid); }, 5s));
    // The new job loads the whole file.
    ASSERT_TRUE(wait_until([&] { return job.done(); }, 30s));
    EXPECT_EQ(levels(job).size(), 60u);
}

TEST(Waveform, DiscardedWhileLoadingLeavesNoProcess) {
    ScratchDir dir;
    pid_t pid = -1;
    {
        WaveformJob job = WaveformJob::start(slow_ffmpeg(dir), test::three_track_file(), true);
        ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(dir / "pid"); }, 10s));
        // The shell creates the file before echo fills it, so existence alone does not mean that
        // the pid can be read yet.
        ASSERT_TRUE(wait_until([&] { return (pid = read_pid(dir / "pid")) > 0; }, 5s));
    }
    // No stop() was called: leaving the scope destroyed the job, and that alone must end the
    // process and reap it.
    EXPECT_TRUE(wait_until([&] { return process_gone(pid); }, 5s));
}

}  // namespace
}  // namespace kestrava
