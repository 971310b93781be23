// Scenarios of a capture whose FFmpeg dies: a restart within about two seconds, and
// after three restarts in five minutes a stop, told once, that stays until the five
// minutes are over; the same after the encoder check replaced the default encoder.
#include <signal.h>

#include <set>

#include "scenario.h"
#include "support/notify_capture.h"

namespace kestrava::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::uint64_t kRestartMillis = 2500;

constexpr const char* kRefusalStatus =
    "Запись остановлена: три сбоя за пять минут, следующая попытка в ";
constexpr const char* kRefusalToast =
    "Запись остановлена\nТри сбоя за пять минут, следующая попытка в ";

class FfmpegFaults : public Scenario {
   protected:
    void expect_crash_loop(LiveCapture capture, const NotifyCapture& notes);
};

// Settings with the tones and toasts on, so that a NotifyCapture sees them.
void told_settings(Settings& s) {
    s.sounds = true;
    s.toasts = true;
}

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

// Three kills restart the capture; the fourth is refused, told once (tone, toast and
// status, with the time of the next try), and five minutes later the capture is back.
void FfmpegFaults::expect_crash_loop(LiveCapture capture, const NotifyCapture& notes) {
    for (int kill = 1; kill <= 3; ++kill) {
        std::optional<LiveCapture> next = kill_and_wait_restart(*engine_, capture);
        ASSERT_TRUE(next) << "kill " << kill;
        capture = *next;
        expect_clean_processes();
    }

    const std::set<fs::path> rings_before = [&] {
        const std::vector<fs::path> r = ring_folders(out_dir_);
        return std::set<fs::path>(r.begin(), r.end());
    }();
    ASSERT_EQ(::kill(capture.pid, SIGKILL), 0);
    const auto refused = [&] { return status(*engine_).starts_with(kRefusalStatus); };
    EXPECT_TRUE(wait_until(refused, seconds(5))) << status(*engine_);
    const auto no_new_ring = [&] {
        for (const fs::path& ring : ring_folders(out_dir_)) {
            if (!rings_before.contains(ring)) return false;
        }
        return true;
    };
    EXPECT_FALSE(wait_until([&] { return !no_new_ring() || live().has_value(); }, seconds(5)))
        << "a fourth restart within five minutes";
    EXPECT_TRUE(refused()) << status(*engine_);
    EXPECT_TRUE(engine_->capture_failed);
    expect_clean_processes();
    const auto refusal_toasts = [&] {
        std::vector<ToastRequest> found;
        for (const ToastRequest& t : notes.toasts()) {
            if (t.text.starts_with(kRefusalToast)) found.push_back(t);
        }
        return found;
    };
    const std::vector<ToastRequest> told = refusal_toasts();
    ASSERT_EQ(told.size(), 1u) << "the refusal is told once";
    EXPECT_EQ(told[0].kind, ToastKind::Error);
    EXPECT_EQ(told[0].text.size(), std::string_view(kRefusalToast).size() + 5) << told[0].text;
    EXPECT_TRUE(status(*engine_).find(told[0].text.substr(told[0].text.size() - 5)) !=
                std::string::npos)
        << "toast and status name the same time: " << status(*engine_);

    *offsets_.mono_ns += std::chrono::nanoseconds(seconds(300)).count();
    EXPECT_TRUE(wait_until([&] { return live().has_value(); }, seconds(5)))
        << "five minutes later the next check restarts: " << status(*engine_);
    EXPECT_EQ(status(*engine_), "");
    EXPECT_EQ(refusal_toasts().size(), 1u);
    expect_clean_processes();
}

TEST_F(FfmpegFaults, CrashLoopStopsAfterThreeRestartsUntilFiveMinutesPass) {
    NotifyCapture notes;
    ASSERT_TRUE(start({.sound = false}, told_settings));
    const std::optional<LiveCapture> capture = start_capture();
    ASSERT_TRUE(capture) << status(*engine_);
    expect_crash_loop(*capture, notes);
}

// With the default encoder on a machine without it, the failed starts until the
// encoder check has switched to the software encoder use none of the restarts.
TEST_F(FfmpegFaults, SwitchedEncoderStartsWithTheWholeRestartAllowance) {
    NotifyCapture notes;
    ASSERT_TRUE(start({.sound = false}, [](Settings& s) {
        told_settings(s);
        s.codec = Settings{}.codec;
    }));
    ASSERT_EQ(engine_->settings.get().codec, "h264_nvenc");
    restart_capture(*engine_, false);

    std::optional<LiveCapture> software;
    ASSERT_TRUE(wait_until(
        [&] {
            software.reset();
            {
                auto capture = engine_->capture.lock();
                if (*capture && (*capture)->child && (*capture)->settings.codec == "libx264") {
                    software = LiveCapture{(*capture)->child->pid(), (*capture)->ring};
                }
            }
            return software && process_running(software->pid);
        },
        seconds(120)))
        << status(*engine_);
    EXPECT_EQ(engine_->settings.get().codec, "libx264");
    expect_crash_loop(*software, notes);
}

}  // namespace
}  // namespace kestrava::test
