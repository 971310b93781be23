// Scenarios of the machine's sleep: logind's PrepareForSleep closes the capture
// before the sleep (our delay lock released by then) and a fresh capture starts 5 to
// 7 s after the wake; the same signal from anyone else changes nothing; without a bus
// the watchdog's clock check notices the wake.
#include <unistd.h>

#include <thread>

#include "scenario.h"

namespace kestrava::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The fields are what, who, why and mode, compared as one text, so changing any of them in the
// engine means changing it here.
const std::string kOurLock = "sleep|Kestrava|Останавливаю запись перед сном|delay";

class Sleep : public Scenario {
   protected:
    // Needs a desktop with the fake logind; with SystemBus::Missing, logind() is null.
    bool holds_lock() {
        const std::vector<std::string> entries = desktop_->logind()->inhibitors();
        return std::find(entries.begin(), entries.end(), kOurLock) != entries.end();
    }
    // This process's unique name on the private bus, found through the bus itself.
    std::string our_unique_name() {
        const std::optional<std::string> names =
            gdbus(desktop_->bus_address(),
                  {"call", "--system", "--dest", "org.freedesktop.DBus", "--object-path",
                   "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"});
        // An empty result also stands for a failed call, so the caller has to check it.
        if (!names) return {};
        // Unique names are quoted texts beginning with ':'.
        for (std::size_t at = names->find("':"); at != std::string::npos;
             at = names->find("':", at + 1)) {
            const std::vector<std::string> quoted = single_quoted_texts(*names, at, 1);
            if (quoted.empty()) continue;
            const std::string& name = quoted.front();
            const std::optional<std::string> pid = gdbus(
                desktop_->bus_address(), {"call", "--system", "--dest", "org.freedesktop.DBus",
                                          "--object-path", "/org/freedesktop/DBus", "--method",
                                          "org.freedesktop.DBus.GetConnectionUnixProcessID", name});
            // gdbus prints the answer as "(uint32 123,)". The comma ends the number; without it,
            // pid 123 would also match a connection of pid 1234.
            if (pid &&
                pid->find("uint32 " + std::to_string(::getpid()) + ",") != std::string::npos) {
                return name;
            }
        }
        return {};
    }
};

TEST_F(Sleep, ClosedBeforeTheSleepAndStartedAfterTheWake) {
    ASSERT_TRUE(start({.sound = false}));
    const std::optional<LiveCapture> first = start_capture();
    ASSERT_TRUE(first) << status(*engine_);
    // The lock must be seen first, or the later wait for its disappearance would succeed at once
    // without proving anything.
    ASSERT_TRUE(wait_until([&] { return holds_lock(); }, seconds(10)))
        << "the delay lock is listed";

    ASSERT_TRUE(desktop_->logind()->emit_prepare_for_sleep(true));
    EXPECT_TRUE(wait_until([&] { return !holds_lock(); }, seconds(2)))
        << "the lock goes once the capture is closed";
    // Checked without a wait, because the order is the point: FFmpeg must already be gone when the
    // lock is released. The ring folder may take longer, so its removal is waited for.
    EXPECT_FALSE(process_running(first->pid)) << "FFmpeg ended before the lock went";
    EXPECT_FALSE(live().has_value());
    EXPECT_FALSE(engine_->stopped_buffer.lock()->has_value()) << "nothing is saveable";
    EXPECT_TRUE(wait_until([&] { return !fs::exists(first->ring); }, seconds(3)));
    // This wait is meant to run out. Its 8 s exceed the longest restart delay accepted below, so a
    // restart that ignored the sleep would show up here.
    EXPECT_FALSE(wait_until([&] { return !ring_folders(out_dir_).empty(); }, seconds(8)))
        << "no ring during the sleep";
    expect_clean_processes();

    // Taken before the signal is sent, so the engine cannot start its delay earlier than this
    // moment.
    const std::uint64_t woke_at = unix_millis_now();
    ASSERT_TRUE(desktop_->logind()->emit_prepare_for_sleep(false));
    std::optional<LiveCapture> second;
    ASSERT_TRUE(wait_until(
        [&] {
            second = live();
            return second.has_value();
        },
        seconds(9)))
        << status(*engine_);
    // With woke_at at 1000000, the stamp must lie between 1005000 and 1007500. The 9 s wait above
    // is longer than that, so a slightly late ring fails on its stamp and not on the timeout.
    EXPECT_GE(ring_stamp(second->ring), woke_at + 5000);
    EXPECT_LE(ring_stamp(second->ring), woke_at + 7500);
    EXPECT_TRUE(wait_until([&] { return holds_lock(); }, seconds(2))) << "the lock is taken again";
    expect_clean_processes();

    // The same signal sent straight to us by another client.
    const std::string us = our_unique_name();
    ASSERT_FALSE(us.empty());
    // Path, interface, member and argument equal the genuine signal's; only the sender differs.
    ASSERT_TRUE(gdbus(desktop_->bus_address(),
                      {"emit", "--system", "--dest", us, "--object-path", "/org/freedesktop/login1",
                       "--signal", "org.freedesktop.login1.Manager.PrepareForSleep", "true"}));
    // The condition turns true on any change: no capture, another ring or a lost lock. It must
    // stay false for the whole 4 s.
    EXPECT_FALSE(wait_until(
        [&] {
            const std::optional<LiveCapture> now = live();
            return !now || now->ring != second->ring || !holds_lock();
        },
        seconds(4)))
        << "a spoofed sleep signal stopped the capture";
    expect_clean_processes();
}

TEST_F(Sleep, WithoutABusTheClockJumpIsTheWake) {
    ASSERT_TRUE(start({.sound = false, .bus = SystemBus::Missing}));
    const std::optional<LiveCapture> first = start_capture();
    ASSERT_TRUE(first) << status(*engine_);
    // The watchdog's first period takes the clocks' baseline; a jump before it is none.
    std::this_thread::sleep_until(engine_started_ + std::chrono::milliseconds(2500));

    // Two readings of the same moment: the steady one limits the wait below, the wall one is
    // compared with the ring's stamp.
    const auto advanced_at = std::chrono::steady_clock::now();
    const std::uint64_t advanced_ms = unix_millis_now();
    *offsets_.boot_ns += std::chrono::nanoseconds(seconds(30)).count();
    // Only the boot clock has jumped, by 30 s. On Linux it counts suspended time and the monotonic
    // clock does not, so the gap between them looks like a sleep.
    EXPECT_TRUE(wait_until([&] { return !live().has_value(); }, milliseconds(2500)))
        << "the sleep was noticed";
    EXPECT_FALSE(process_running(first->pid));
    std::optional<LiveCapture> second;
    // The limit is 10 s from the jump, not from here: if noticing the sleep took 2 s, 8 s remain.
    ASSERT_TRUE(wait_until(
        [&] {
            second = live();
            return second.has_value();
        },
        seconds(10) - std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() -
                                                               advanced_at)))
        << status(*engine_);
    EXPECT_GE(ring_stamp(second->ring), advanced_ms + 5000);
    // The upper bound is 1500 ms wider than after a signal, since the jump goes unnoticed until
    // the watchdog next checks.
    EXPECT_LE(ring_stamp(second->ring), advanced_ms + 9000);
    expect_clean_processes();
}

}  // namespace
}  // namespace kestrava::test
