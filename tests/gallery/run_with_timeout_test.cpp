/*
 * Checks running a child program with a time limit and collecting what it writes to stdout and
 * stderr. Most children are small shell scripts that write known bytes, end in a certain way or
 * outlive the limit; the last test uses a real FFmpeg. A result means the child was started and
 * both pipes ended in time, whatever its exit code, while no result stands for a failed start or a
 * passed limit. Scripts report process ids through files in a scratch folder, since a call that
 * times out returns no output.
 */
#include "gallery/run_with_timeout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

constexpr std::size_t kMiB = std::size_t{1} << 20;

Command shell(std::string script) {
    return Command{.program = "/bin/sh", .args = {"-c", std::move(script)}};
}

// Polls every 10 ms. The condition is tested before the deadline, so one that already holds gives
// true even with a limit of zero.
bool wait_until(const std::function<bool()>& done, milliseconds limit) {
    const auto deadline = steady_clock::now() + limit;
    while (!done()) {
        if (steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

// The pid a shell script wrote into a file, once it is there.
pid_t pid_from(const fs::path& file) {
    // Stays 0 if no full line appears within ten seconds, so callers must check for a positive pid
    // before using it.
    pid_t pid = 0;
    wait_until(
        [&] {
            const std::string text = test::read_bytes(file);
            // echo writes the newline last, so without it the number may still be incomplete.
            if (text.empty() || text.back() != '\n') return false;
            pid = std::stoi(text);
            return true;
        },
        seconds(10));
    return pid;
}

// An ended child keeps its /proc entry until its parent reaps it, so this turns true only after
// both the end and the reaping.
bool process_gone(pid_t pid) { return !fs::exists(fs::path("/proc") / std::to_string(pid)); }

std::optional<fs::path> ffmpeg_on_path() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path == nullptr ? "" : path;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        // Without a colon, find gives npos and substr takes all that is left. For "/a:/b" the
        // passes see "/a", then "/b", and then the rest is empty and the loop ends.
        const fs::path dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
        // Empty and relative entries depend on the current folder, so they are skipped and the
        // result is an absolute path.
        if (!dir.is_absolute()) continue;
        const fs::path candidate = dir / "ffmpeg";
        if (fs::is_regular_file(candidate) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

TEST(RunWithTimeout, MissingProgramGivesNoneAtOnce) {
    const auto start = steady_clock::now();
    EXPECT_EQ(run_with_timeout(Command{.program = "/nonexistent/ffmpeg"}, seconds(30)),
              std::nullopt);
    // A bare name gives nothing even on a machine with FFmpeg installed: PATH is not searched.
    EXPECT_EQ(run_with_timeout(Command{.program = "ffmpeg"}, seconds(30)), std::nullopt);
    // Far below the 30 second limit, so a failed start must be reported and not waited out.
    EXPECT_LT(steady_clock::now() - start, seconds(5));
}

TEST(RunWithTimeout, EndedChildGivesBothOutputs) {
    const std::string big_err(8 * kMiB, 'e');
    // Holds the letter a alone. The 40 MiB script writes 32 MiB of a and then 8 MiB of b, so a
    // single b in the result would mean the wrong part was kept.
    const std::string kept_out(kChildOutputKeep, 'a');
    struct Case {
        std::string name;
        Command command;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases{
        {"nothing", Command{.program = "/bin/true"}, "", ""},
        // Much on stderr before anything on stdout: both pipes are read at once.
        {"8 MiB stderr, then 10 bytes stdout",
         shell("head -c 8388608 /dev/zero | tr '\\0' e >&2; printf 0123456789"), "0123456789",
         big_err},
        {"exit code 3", shell("echo out; echo err >&2; exit 3"), "out\n", "err\n"},
        {"killed by a signal", shell("echo out; kill -9 $$"), "out\n", ""},
        // Only the first 32 MiB are kept; the rest is drained, so the child can go on.
        {"40 MiB stdout",
         shell("head -c 33554432 /dev/zero | tr '\\0' a; head -c 8388608 /dev/zero | tr '\\0' b; "
               "echo done >&2"),
         kept_out, "done\n"},
        // Reads stdin: it is /dev/null, never this program's input.
        {"stdin is empty", Command{.program = "/bin/cat"}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ChildOutput> output = run_with_timeout(c.command, seconds(60));
        // Exit code 3 and death by a signal still count as results.
        ASSERT_TRUE(output.has_value());
        // Sizes are compared by value but contents as a plain true or false, so a failure does not
        // print megabytes of text.
        EXPECT_EQ(output->out.size(), c.out.size());
        EXPECT_TRUE(output->out == c.out);
        EXPECT_EQ(output->err.size(), c.err.size());
        EXPECT_TRUE(output->err == c.err);
    }
}

TEST(RunWithTimeout, ChildPastTheLimitIsKilled) {
    test::ScratchDir scratch;
    const fs::path pidfile = scratch / "pid";
    const auto start = steady_clock::now();
    // exec turns the shell into sleep under the same pid, so the pid in the file is that of the
    // process that has to be killed.
    const auto output =
        run_with_timeout(shell("echo $$ > '" + pidfile.string() + "'; exec sleep 60"), seconds(1));
    const auto took = steady_clock::now() - start;
    EXPECT_EQ(output, std::nullopt);
    EXPECT_GE(took, seconds(1));
    EXPECT_LT(took, seconds(3));
    const pid_t pid = pid_from(pidfile);
    // Must stop here on 0: there is no /proc/0, so the check below would pass without proving
    // anything.
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(wait_until([pid] { return process_gone(pid); }, seconds(10)));
}

TEST(RunWithTimeout, LimitsAtTheEdges) {
    // Adding the largest duration to the current time would overflow, so the limit cannot be
    // turned into a deadline by plain addition.
    const auto output =
        run_with_timeout(shell("echo out"), std::chrono::nanoseconds::max());  // no overflow
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->out, "out\n");

    const auto start = steady_clock::now();
    // Zero and negative limits count as already passed. Both calls must return nothing long before
    // the 60 second sleeps end.
    EXPECT_EQ(run_with_timeout(shell("exec sleep 60"), std::chrono::nanoseconds::zero()),
              std::nullopt);
    EXPECT_EQ(run_with_timeout(shell("exec sleep 60"), -seconds(1)), std::nullopt);
    EXPECT_LT(steady_clock::now() - start, seconds(5));
}

// A grandchild keeps the pipes open after the child has ended: the limit still holds.
TEST(RunWithTimeout, GrandchildHoldingThePipesCannotHoldTheCall) {
    test::ScratchDir scratch;
    const fs::path pidfile = scratch / "pid";
    const auto start = steady_clock::now();
    // The background sleep inherits stdout and stderr. The shell ends at once, but end of file
    // would not come for 30 seconds, so waiting for it without a limit would hold the call.
    const auto output = run_with_timeout(
        shell("sleep 30 & echo $! > '" + pidfile.string() + "'; echo x"), seconds(2));
    const auto took = steady_clock::now() - start;
    const pid_t grandchild = pid_from(pidfile);
    // The test ends the grandchild itself. The check for a positive pid matters: kill with pid 0
    // signals the caller's whole process group, which includes this test.
    if (grandchild > 0) ::kill(grandchild, SIGKILL);
    EXPECT_EQ(output, std::nullopt);
    EXPECT_GE(took, seconds(2));
    EXPECT_LT(took, seconds(3));
}

TEST(RunWithTimeout, CallsOnSeveralThreadsKeepTheirOwnOutputs) {
    constexpr int kThreads = 4;
    // Sized before the threads start, so each thread writes its own element and nothing moves; no
    // lock is needed.
    std::vector<std::optional<ChildOutput>> outputs(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop variable changes while the threads run.
        threads.emplace_back([i, &outputs] {
            const std::string n = std::to_string(i);
            outputs[i] = run_with_timeout(
                shell("head -c 1048576 /dev/zero | tr '\\0' " + n + "; echo " + n + " >&2"),
                seconds(60));
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(outputs[i].has_value());
        // Works for single digits, so kThreads must stay at 10 or below.
        const char digit = static_cast<char>('0' + i);
        EXPECT_TRUE(outputs[i]->out == std::string(kMiB, digit));
        EXPECT_EQ(outputs[i]->err, std::string(1, digit) + "\n");
    }
}

TEST(RunWithTimeout, FfmpegReportsTheClipDuration) {
    const std::optional<fs::path> ffmpeg = ffmpeg_on_path();
    ASSERT_TRUE(ffmpeg.has_value()) << "no ffmpeg on PATH";
    test::ScratchDir scratch;
    const fs::path clip = scratch / "clip.mp4";
    const auto made =
        run_with_timeout(Command{.program = *ffmpeg,
                                 .args = {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                          "testsrc=duration=1:size=64x64:rate=10", "-pix_fmt",
                                          "yuv420p", clip.string()}},
                         seconds(60));
    ASSERT_TRUE(made.has_value());
    // A result alone does not show success, since a failing FFmpeg gives one too. The file must
    // exist, and its error text explains a failure.
    ASSERT_TRUE(fs::exists(clip)) << made->err;

    // Without an output FFmpeg ends with an error code; its report still comes back.
    const auto probe = run_with_timeout(
        Command{.program = *ffmpeg, .args = {"-hide_banner", "-i", clip.string()}}, seconds(30));
    ASSERT_TRUE(probe.has_value());
    // FFmpeg writes its report to stderr, which is why stdout is expected to be empty.
    EXPECT_THAT(probe->err, ::testing::HasSubstr("Duration: 00:00:01.00"));
    EXPECT_EQ(probe->out, "");
}

}  // namespace
}  // namespace kestrava
