// Scenarios of a window capture whose game closes: the capture ends, the ring stays
// saveable while the engine waits for the game, and the game's next window is
// captured; and a full-screen game whose window grab is black moves to monitor
// capture.
#include <signal.h>

#include "engine/black_frame_probe.h"
#include "engine/engine_queries.h"
#include "engine/health_rules.h"
#include "engine/ring_segments.h"
#include "engine/window_list.h"
#include "main/engine_state.h"
#include "platform/desktop_windows.h"
#include "scenario.h"

namespace kestrava::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Adds two readings to the scenario: the engine's state as text, and the window named on the
// command line of the capture process. The second one tells a window capture from a monitor
// capture.
class TargetWindow : public Scenario {
   protected:
    // Only the live capture and waiting_for vary here, as the second argument stays false. The
    // tests expect "Ждёт игру" when nothing is captured and waiting_for holds a name, and
    // "Работает" once a capture runs again.
    std::string state() {
        return std::string(engine_state_text(
            engine_state(live().has_value(), false, !engine_->waiting_for.get().empty())));
    }
    // The window the live capture grabs; none for a monitor capture or no capture.
    std::optional<std::string> grabbed_window() {
        // One copy of the live capture serves both the check and the pid, because a second call
        // could find that the capture has ended in between.
        const std::optional<LiveCapture> c = live();
        if (!c) return std::nullopt;
        return arg_after(c->pid, "-window_id");
    }
};

// The programs of the listed windows, for failure messages.
std::string window_names() {
    std::string names;
    for (const WindowInfo& w : list_windows(false)) names += w.exe + " ";
    return names;
}

// Waits until the window manager has shown the program's window.
bool listed(const std::string& exe) {
    // The list is polled because a started program gets its window a little later; false after ten
    // seconds lets the caller's assertion fail.
    return wait_until([&] { return !windows_of_exe(list_windows(false), exe).empty(); },
                      seconds(10));
}

// The active window as the health check sees it, for failure messages.
std::string active_facts() {
    const std::optional<ActiveWindow> a = read_active_window();
    if (!a) return "no active window";
    return "active " + std::to_string(a->id) + " pid " + std::to_string(a->pid.value_or(0)) +
           (a->full_screen ? " full screen" : " windowed");
}

// The probe's verdict on the live ring's second newest segment, for failure messages.
std::string probe_now(Engine& engine) {
    const std::optional<LiveCapture> c = live_capture(engine);
    if (!c) return "no capture";
    // Works on the same kind of segment as the engine's probe, so a failure message shows what
    // that probe had to judge. The sizes of all segments go in front of the verdict.
    const std::optional<fs::path> segment = probed_segment(list_ring_segments(c->ring));
    if (!segment) return "no segment";
    std::string sizes;
    for (const RingSegment& r : list_ring_segments(c->ring))
        sizes += r.path.filename().string() + ":" + std::to_string(r.size) + " ";
    const std::optional<bool> black = probe_black_frame("/usr/bin/ffmpeg", *segment);
    return sizes + (!black ? "no verdict" : *black ? "black" : "not black");
}

// Complete segments of the ring (over 4096 bytes), oldest first.
std::vector<RingSegment> complete_segments(const fs::path& ring) {
    std::vector<RingSegment> out;
    for (const RingSegment& s : list_ring_segments(ring)) {
        // The size limit leaves out segments that have only just been opened and hold next to no
        // data.
        if (s.size > 4096) out.push_back(s);
    }
    return out;
}

// An exit code of 0 means that ffprobe could open the file and list its streams.
bool ffprobe_reads(const fs::path& file) {
    return run_program("/usr/bin/ffprobe", {"-v", "error", "-show_streams", file.string()}) == 0;
}

TEST_F(TargetWindow, ClosedThenBack) {
    const fs::path game = copy_test_window(scratch_.path(), "Game_Window");
    // The setting is in capitals while the program is called Game_Window, so this scenario also
    // needs the name to match regardless of case.
    ASSERT_TRUE(start({.sound = false}, [](Settings& s) { s.window_exe = "GAME_WINDOW"; }));
    SignalWindow window(game, {"--title", "Game", "--color", "3060c0"});
    ASSERT_NE(window.id(), 0u);
    ASSERT_TRUE(listed("GAME_WINDOW"));
    const std::optional<LiveCapture> first = start_capture();
    ASSERT_TRUE(first) << status(*engine_) << "; waiting for " << engine_->waiting_for.get()
                       << "; windows: " << window_names();
    // The window id on the command line proves that the game's own window is grabbed, not merely
    // that some capture runs.
    EXPECT_EQ(arg_after(first->pid, "-window_id"), std::to_string(window.id()));

    // The ring needs time to fill, since at least two complete segments are demanded after the
    // window closes. An unchanged ring path afterwards shows that no new capture was started
    // meanwhile.
    std::this_thread::sleep_for(seconds(12));
    EXPECT_EQ(live()->ring, first->ring) << "the capture ran undisturbed";
    ASSERT_TRUE(window.close());
    // The capture goes first, then the engine starts waiting.
    ASSERT_TRUE(wait_until([&] { return !live() && !engine_->waiting_for.get().empty(); },
                           milliseconds(4500)))
        << "the capture ends once the window is gone";
    // Run twice, right after the capture ends and again six seconds later, to show that waiting
    // does not use up the ring. An ASSERT in here leaves only the lambda, not the whole test.
    const auto waiting_with_ring = [&] {
        EXPECT_EQ(engine_->waiting_for.get(), "GAME_WINDOW");
        EXPECT_EQ(state(), "Ждёт игру");
        EXPECT_TRUE(stopped_buffer_saveable(*engine_));
        const std::vector<RingSegment> segments = complete_segments(first->ring);
        // Guards the index below: with fewer than two segments, size() - 2 would wrap around. With
        // five segments, for example, index 3 is read, the second newest.
        ASSERT_GE(segments.size(), 2u);
        EXPECT_TRUE(ffprobe_reads(segments[segments.size() - 2].path));
    };
    waiting_with_ring();
    expect_clean_processes();
    std::this_thread::sleep_for(seconds(6));  // three checks
    EXPECT_FALSE(live().has_value());
    waiting_with_ring();

    ASSERT_TRUE(window.show());
    // The id is asked for on every poll, so the comparison follows the window that show() brought
    // up. A missing capture gives nullopt, which equals no string and keeps the wait going.
    EXPECT_TRUE(
        wait_until([&] { return grabbed_window() == std::to_string(window.id()); }, seconds(3)))
        << "the new window is captured: " << status(*engine_);
    EXPECT_EQ(state(), "Работает");
    // The old ring has to outlive the wait for the game and may go only after its successor runs,
    // hence this check comes after the one for the new window.
    EXPECT_TRUE(wait_until([&] { return !fs::exists(first->ring); }, seconds(5)))
        << "the old ring goes once a new capture runs";
    expect_clean_processes();
}

TEST_F(TargetWindow, BlackFullScreenGameMovesToMonitorCapture) {
    const fs::path game = copy_test_window(scratch_.path(), "Black_Game");
    ASSERT_TRUE(start({.sound = false}, [](Settings& s) { s.window_exe = "black_game"; }));
    // Taken before the window opens, so that the 20 seconds allowed for the move to the monitor
    // include the start of the game and of the first capture. If those take 3 seconds, 17 are
    // left.
    const auto started = std::chrono::steady_clock::now();
    // Held in an optional so that the black window can be destroyed in mid-test, before the white
    // one is made from the same program.
    std::optional<SignalWindow> black;
    black.emplace(game, std::vector<std::string>{"--title", "Black", "--color", "000000", "--size",
                                                 "1280x720", "--state", "fullscreen"});
    ASSERT_NE(black->id(), 0u);
    // The window is activated explicitly because the health check looks at the active window and
    // whether it is full screen.
    ASSERT_EQ(run_program("/usr/bin/xdotool", {"windowactivate", std::to_string(black->id())}), 0);
    ASSERT_TRUE(listed("black_game"));
    ASSERT_TRUE(start_capture()) << status(*engine_);
    EXPECT_TRUE(grabbed_window().has_value()) << "a window capture first";

    std::optional<LiveCapture> monitor;
    ASSERT_TRUE(wait_until(
        [&] {
            // Each poll stores its capture outside the lambda, so the checks after the wait look
            // at the very capture that satisfied it. A monitor capture is one with -grab_x but
            // without -window_id.
            monitor = live();
            return monitor && !arg_after(monitor->pid, "-window_id") &&
                   arg_after(monitor->pid, "-grab_x");
        },
        seconds(20) -
            std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started)))
        << "the black window capture moves to its monitor: " << status(*engine_) << "; "
        << active_facts() << "; probed " << engine_->probed_ring.get().value_or("-")
        << "; segments " << (live() ? list_ring_segments(live()->ring).size() : 0u) << "; probe "
        << probe_now(*engine_);
    EXPECT_EQ(arg_after(monitor->pid, "-grab_x"), "0");
    // The monitor capture still belongs to the game, which is why closing the game must end it
    // below.
    EXPECT_EQ(engine_->matched_exe.get(), "black_game");
    expect_clean_processes();

    // Read before close(), so the measured time includes the closing itself. The wait allows 5
    // seconds, more than the 4.5 permitted, so a slightly late end is reported with its measured
    // time.
    const auto closed_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(black->close());
    ASSERT_TRUE(
        wait_until([&] { return !live() && !engine_->waiting_for.get().empty(); }, seconds(5)));
    const auto ended_after = std::chrono::steady_clock::now() - closed_at;
    // The lower bound proves that one check without the window is not enough to end the capture.
    EXPECT_GE(ended_after, milliseconds(1500)) << "the first miss only counts";
    EXPECT_LE(ended_after, milliseconds(4500));
    EXPECT_TRUE(engine_->stopped_buffer.lock()->has_value());
    EXPECT_EQ(state(), "Ждёт игру")
        << "waiting for '" << engine_->waiting_for.get() << "'; " << status(*engine_) << "; after "
        << std::chrono::duration_cast<milliseconds>(ended_after).count() << " ms";
    black.reset();

    // No full-screen state and no black content this time, so the engine has to return from
    // monitor capture to grabbing the window.
    SignalWindow white(game, {"--title", "White", "--color", "ffffff"});
    ASSERT_NE(white.id(), 0u);
    EXPECT_TRUE(
        wait_until([&] { return grabbed_window() == std::to_string(white.id()); }, seconds(4)))
        << "a windowed game gets a window capture again: " << status(*engine_);
    expect_clean_processes();
}

}  // namespace
}  // namespace kestrava::test
