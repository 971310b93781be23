// Scenarios of a capture whose FFmpeg dies: a restart within about two seconds, and
// after three restarts in five minutes a stop that stays until the five minutes are
// over.
#include <signal.h>

#include <set>

#include "scenario.h"

namespace kestrava::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::uint64_t kRestartMillis = 2500;

class FfmpegFaults : public Scenario {};

// Kills the live FFmpeg and waits for the restart; the new capture, with the time from
// the kill to the new ring's stamp checked.
std::optional<LiveCapture> kill_and_wait_restart(Engine& engine, const LiveCapture& before) {
    const std::uint64_t killed_at = unix_millis_now();
    EXPECT_EQ(::kill(before.pid, SIGKILL), 0);
    std::optional<LiveCapture> after;
    wait_until(
        [&] {
            after = live_capture(engine);
            return after && after->ring != before.ring && process_running(after->pid);
        },
        seconds(6));
    if (!after || after->ring == before.ring) {
        ADD_FAILURE() << "no restart after the kill: " << status(engine);
        return std::nullopt;
    }
    EXPECT_LE(ring_stamp(after->ring), killed_at + kRestartMillis)
        << "the new ring is stamped too late after the kill";
    EXPECT_FALSE(process_running(before.pid));
    return after;
}

TEST_F(FfmpegFaults, KilledFfmpegRestartsWithinTwoSeconds) {
    ASSERT_TRUE(start({}, [](Settings& s) { s.system_audio = true; }));
    const std::optional<LiveCapture> first = start_capture();
    ASSERT_TRUE(first) << status(*engine_);

    const std::uint64_t killed_at = unix_millis_now();
    ASSERT_EQ(::kill(first->pid, SIGKILL), 0);
    std::optional<LiveCapture> second;
    ASSERT_TRUE(wait_until(
        [&] {
            second = live();
            return second && second->ring != first->ring && process_running(second->pid);
        },
        seconds(6)))
        << status(*engine_);
    EXPECT_LE(ring_stamp(second->ring), killed_at + kRestartMillis);
    EXPECT_EQ(engine_->failure_count.load(), 1u) << "the exit was seen once";
    EXPECT_FALSE(process_running(first->pid));
    EXPECT_TRUE(process_args(first->pid).empty()) << "the killed FFmpeg is reaped";
    expect_clean_processes();
}

TEST_F(FfmpegFaults, CrashLoopStopsAfterThreeRestartsUntilFiveMinutesPass) {
    ASSERT_TRUE(start({.sound = false}));
    std::optional<LiveCapture> capture = start_capture();
    ASSERT_TRUE(capture) << status(*engine_);

    for (int kill = 1; kill <= 3; ++kill) {
        capture = kill_and_wait_restart(*engine_, *capture);
        ASSERT_TRUE(capture) << "kill " << kill;
        expect_clean_processes();
    }

    const std::set<fs::path> rings_before = [&] {
        const std::vector<fs::path> r = ring_folders(out_dir_);
        return std::set<fs::path>(r.begin(), r.end());
    }();
    ASSERT_EQ(::kill(capture->pid, SIGKILL), 0);
    EXPECT_TRUE(wait_until([&] { return status(*engine_).starts_with("Запись остановилась: "); },
                           milliseconds(2500)))
        << status(*engine_);
    const auto no_new_ring = [&] {
        for (const fs::path& ring : ring_folders(out_dir_)) {
            if (!rings_before.contains(ring)) return false;
        }
        return true;
    };
    EXPECT_FALSE(wait_until([&] { return !no_new_ring() || live().has_value(); }, seconds(5)))
        << "a fourth restart within five minutes";
    EXPECT_TRUE(status(*engine_).starts_with("Запись остановилась: ")) << status(*engine_);
    EXPECT_TRUE(engine_->capture_failed);
    expect_clean_processes();

    *offsets_.mono_ns += std::chrono::nanoseconds(seconds(300)).count();
    EXPECT_TRUE(wait_until([&] { return live().has_value(); }, seconds(5)))
        << "five minutes later the next check restarts: " << status(*engine_);
    expect_clean_processes();
}

}  // namespace
}  // namespace kestrava::test
