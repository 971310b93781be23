// The capture lifecycle with a shell script in FFmpeg's place: exits, the stopped
// ring, the announcements, the full disk, the user's stop, failed starts and the
// last line of the error output.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture_engine_support.h"
#include "engine/capture_lifecycle.h"
#include "engine/capture_start.h"
#include "engine/engine_status.h"
#include "support/notify_capture.h"
#include "support/scratch.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using test::wait_until;

constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;
constexpr std::uint64_t kMiB = 1024ull * 1024;
// Expected only for a crash that finds failure_count at 0; later crashes in the same row stay
// silent.
constexpr const char* kRetryToast = "Запись остановилась\nПробую запустить снова";
// Expected when a crash is put down to lack of space. It is limited by time and not by
// failure_count.
constexpr const char* kDiskToast = "Мало места на диске\nОсвободите место для записи";

// An engine over a fake FFmpeg with hand-moved clocks and a chosen free space.
class Lifecycle : public ::testing::Test {
   protected:
    void SetUp() override {
        if (!test::x11_available()) GTEST_SKIP() << "no DISPLAY: start scripts/test-env.sh";
        out_dir_ = scratch_ / "media";
        bin_ = scratch_ / "bin";
        fs::create_directories(bin_);
        // By default FFmpeg just keeps running. exec makes the sleep the very process whose pid
        // the engine holds, so stopping it leaves no child of a shell.
        ffmpeg_ = test::write_fake_ffmpeg(bin_, "exec sleep 60");
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when no engine was made.
        if (engine_) stop_capture(*engine_);
    }

    // Builds the engine from the fixture's present state. The script's path is fixed here but its
    // content is not: a test may write a new script to the same path later, and the next start
    // runs it. after_start_ is copied, so it must be set before this call.
    Engine& engine(Settings settings) {
        EngineProbes probes;
        // The lambda shares ownership of both values, so a test can change the free space of an
        // engine that already exists. A negative number stands for a free space that cannot be
        // read.
        probes.free_space = [free = free_, asked = asked_](std::string_view folder) {
            asked->push_back(std::string(folder));
            const std::int64_t bytes = free->load();
            return bytes < 0 ? std::nullopt : std::optional<std::uint64_t>(bytes);
        };
        probes.after_start = after_start_;
        engine_ = test::make_engine(scratch_ / "config.json", ffmpeg_, settings, clocks_.clocks(),
                                    probes);
        return *engine_;
    }
    Engine& engine() { return engine(test::video_only_settings(out_dir_)); }

    // Waits until check_capture finds FFmpeg ended.
    void wait_for_exit(Engine& e) {
        // The check is more than a question: the call that finds FFmpeg ended also handles the
        // crash. Status, failure_count and stopped_buffer are therefore examined only after this
        // wait.
        ASSERT_TRUE(wait_until([&] { return !check_capture(e).has_value(); }));
    }

    // Returns a copy of the path, empty when no capture is live, and releases the capture lock on
    // return, so the caller can go on to restart or check.
    fs::path live_ring(Engine& e) {
        auto capture = e.capture.lock();
        return *capture ? (*capture)->ring : fs::path();
    }

    // Members are destroyed in reverse order, so the engine goes before the folder that holds its
    // rings.
    test::ScratchDir scratch_;
    fs::path out_dir_;
    fs::path bin_;
    fs::path ffmpeg_;
    test::ManualClocks clocks_;
    std::shared_ptr<std::atomic<std::int64_t>> free_ =
        std::make_shared<std::atomic<std::int64_t>>(static_cast<std::int64_t>(50 * kGiB));
    // The folders for which the engine asked the free space, in order.
    std::shared_ptr<std::vector<std::string>> asked_ = std::make_shared<std::vector<std::string>>();
    std::function<void(Engine&)> after_start_;
    std::shared_ptr<Engine> engine_;
};

TEST_F(Lifecycle, CrashKeepsTheRingAndAnnouncesOnce) {
    test::NotifyCapture notes;
    Engine& e = engine();
    // The engine already points at this path, so replacing the script is enough. Of the two lines
    // it prints, only the last may reach the status.
    ffmpeg_ = test::write_fake_ffmpeg(bin_, "echo starting >&2; echo boom >&2; exit 1");

    restart_capture(e, false);
    const fs::path first = live_ring(e);
    ASSERT_FALSE(first.empty()) << status(e);
    wait_for_exit(e);
    EXPECT_EQ(status(e), "Запись остановилась: boom");
    EXPECT_TRUE(e.capture_failed);
    EXPECT_EQ(e.failure_count, 1u);
    ASSERT_TRUE(e.stopped_buffer.get().has_value());
    EXPECT_EQ(e.stopped_buffer.get()->ring, first);
    // The wall clock moves only by hand, so the stop time can be compared exactly.
    EXPECT_EQ(e.stopped_buffer.get()->stopped_at, clocks_.wall->load());
    EXPECT_TRUE(fs::exists(first)) << "the stopped ring stays saveable";
    ASSERT_EQ(notes.toasts().size(), 1u);
    EXPECT_EQ(notes.toasts()[0].kind, ToastKind::Warning);
    EXPECT_EQ(notes.toasts()[0].text, kRetryToast);
    EXPECT_EQ(notes.tones(), std::vector<bool>{false});
    EXPECT_TRUE(e.waiting_for.get().empty());

    // The next crash only changes the status; the older stopped ring goes.
    ffmpeg_ = test::write_fake_ffmpeg(bin_, "echo again >&2; exit 3");
    // An automatic restart, as after a crash. The count is 1 by now, so the crash that follows
    // raises it to 2 without a new toast.
    restart_capture(e, true);
    const fs::path second = live_ring(e);
    ASSERT_FALSE(second.empty());
    EXPECT_FALSE(e.capture_failed) << "a successful start clears it";
    wait_for_exit(e);
    EXPECT_EQ(status(e), "Запись остановилась: again");
    EXPECT_EQ(e.failure_count, 2u);
    EXPECT_EQ(e.stopped_buffer.get()->ring, second);
    EXPECT_EQ(notes.toasts().size(), 1u);
    // Old rings are deleted in the background, so their absence is polled for.
    EXPECT_TRUE(wait_until([&] { return !fs::exists(first); }, seconds(2)));

    // A capture seen running 61 s after its start resets the count.
    ffmpeg_ = test::write_fake_ffmpeg(bin_, "exec sleep 60");
    restart_capture(e, true);
    // The start itself leaves failure_count at 2; only a later check that sees the capture still
    // running past the limit clears it. A program that crashes soon after each start thus keeps
    // its count.
    ASSERT_TRUE(check_capture(e).has_value());
    clocks_.advance(seconds(60));
    ASSERT_TRUE(check_capture(e).has_value());
    EXPECT_EQ(e.failure_count, 2u) << "60 s is not more than 60 s";
    clocks_.advance(seconds(1));
    ASSERT_TRUE(check_capture(e).has_value());
    EXPECT_EQ(e.failure_count, 0u);
    EXPECT_FALSE(e.stopped_buffer.get().has_value()) << "the new ring replaced the stopped one";
    EXPECT_TRUE(wait_until([&] { return !fs::exists(second); }, seconds(2)));
}

TEST_F(Lifecycle, FullDiskDeletesTheRingAndWarnsEveryTenMinutes) {
    test::NotifyCapture notes;
    *free_ = static_cast<std::int64_t>(1 * kGiB);
    // Two signs lead to the disk warning. With 1 GiB free the error line decides, and with 3 GiB
    // the same line counts as an ordinary crash. With 50 MiB free any error line will do.
    Engine& e = engine();
    ffmpeg_ = test::write_fake_ffmpeg(bin_, "echo 'No space left on device' >&2; exit 1");

    // Runs one start and crash and returns the ring used, so the caller can follow what became of
    // it.
    const auto crash = [&] {
        restart_capture(e, true);
        const fs::path ring = live_ring(e);
        EXPECT_FALSE(ring.empty()) << status(e);
        wait_for_exit(e);
        return ring;
    };
    const fs::path first = crash();
    EXPECT_EQ(asked_->back(), first.native()) << "the free space of the ring folder";
    // The ring is given up to free space, so there must be nothing left to save.
    EXPECT_FALSE(e.stopped_buffer.get().has_value());
    EXPECT_TRUE(wait_until([&] { return !fs::exists(first); }, seconds(2)));
    EXPECT_TRUE(e.capture_failed);
    EXPECT_EQ(status(e), "Запись остановилась: No space left on device");

    // Crashes come at 0, 300 and 601 s. The second is inside the ten minutes after the first
    // warning, the third is 601 s after it and warns again, which makes two toasts.
    clocks_.advance(seconds(300));
    crash();
    clocks_.advance(seconds(301));
    crash();
    std::vector<std::string> texts;
    for (const ToastRequest& t : notes.toasts()) texts.push_back(t.text);
    EXPECT_EQ(texts, (std::vector<std::string>{kDiskToast, kDiskToast}))
        << "300 s later: silent (the count was not 0); 601 s after the first: again";

    // With plenty of space the same line is an ordinary crash.
    *free_ = static_cast<std::int64_t>(3 * kGiB);
    // The count is 3 after the crashes above, which would silence the retry toast expected next.
    e.failure_count = 0;
    crash();
    EXPECT_TRUE(e.stopped_buffer.get().has_value());
    ASSERT_EQ(notes.toasts().size(), 3u);
    EXPECT_EQ(notes.toasts()[2].text, kRetryToast);

    // Low space whatever FFmpeg said.
    *free_ = static_cast<std::int64_t>(50 * kMiB);
    ffmpeg_ = test::write_fake_ffmpeg(bin_, "echo 'Conversion failed!' >&2; exit 1");
    // The last disk warning came at 601 s, so this moves the time to 1202 s, past the ten minutes.
    clocks_.advance(seconds(601));
    crash();
    EXPECT_FALSE(e.stopped_buffer.get().has_value());
    ASSERT_EQ(notes.toasts().size(), 4u);
    EXPECT_EQ(notes.toasts()[3].text, kDiskToast);
}

TEST_F(Lifecycle, UserStopWins) {
    Engine& e = engine();
    restart_capture(e, false);
    const fs::path ring = live_ring(e);
    ASSERT_FALSE(ring.empty());
    // Read before the stop, which drops the capture and its child with it.
    const pid_t pid = e.capture.lock()->value().child->pid();
    // A marker text: if the automatic restart below wrote any status, even an empty one, this
    // would be lost.
    set_status(e, "как было");

    stop_capture(e);
    EXPECT_FALSE(e.capture.lock()->has_value());
    // Checked without polling: stop_capture must return only once the process has ended. The ring
    // folder may take longer.
    EXPECT_FALSE(test::process_running(pid));
    EXPECT_FALSE(e.stopped_buffer.get().has_value()) << "a stopped ring is not kept";
    EXPECT_TRUE(wait_until([&] { return !fs::exists(ring); }, seconds(2)));

    // Automatic restarts change nothing after the user's stop.
    e.capture_failed = true;
    restart_capture(e, true);
    EXPECT_FALSE(e.capture.lock()->has_value());
    EXPECT_EQ(status(e), "как было");
    EXPECT_TRUE(e.waiting_for.get().empty());
    // Not even an empty ring folder may appear, so the restart has to give up before it prepares
    // anything.
    EXPECT_TRUE(test::ring_folders(out_dir_).empty());

    // A manual start clears the stop.
    restart_capture(e, false);
    // The flag passed to restart_capture makes the difference: false is the user's own start,
    // which clears stopped_by_user and the old status.
    EXPECT_TRUE(e.capture.lock()->has_value());
    EXPECT_FALSE(e.stopped_by_user);
    EXPECT_EQ(status(e), "");
}

TEST_F(Lifecycle, StopDuringStartLeavesNothing) {
    ffmpeg_ = test::write_fake_ffmpeg(bin_, "exec sleep 60 \"$@\"");
    std::vector<std::string> started_args;
    // Stops the capture from inside restart_capture, after FFmpeg has started but before the call
    // returns. The start must then notice the stop and undo its work instead of leaving a live
    // capture. The hook is set before engine(), which copies it.
    after_start_ = [](Engine& e) { stop_capture(e); };
    Engine& e = engine();
    restart_capture(e, false);
    EXPECT_FALSE(e.capture.lock()->has_value());
    EXPECT_TRUE(e.stopped_by_user);
    EXPECT_TRUE(test::processes_naming(out_dir_.string()).empty())
        << "no FFmpeg writing into the output folder";
    EXPECT_TRUE(test::ring_folders(out_dir_).empty());
}

TEST_F(Lifecycle, StartFailuresAreShownOnce) {
    // A regular file where a folder is needed, so creating the media folder under it fails with
    // "Not a directory".
    test::write_bytes(scratch_ / "plain-file", "x");
    // Each row breaks one condition of a start and leaves the rest in order, so the text shown can
    // be traced to it. The rtmp row counts as a relative path because it does not begin with a
    // slash.
    const struct {
        const char* name;
        bool no_ffmpeg;
        std::string out_dir;
        bool sound;
        const char* session_type;
        bool no_display;
        std::string text_start;
        std::string text_part;
        bool ring_left;
    } cases[] = {
        {"no ffmpeg", true, out_dir_.string(), false, nullptr, false,
         "ffmpeg не найден: положите его рядом с программой или добавьте в PATH", "", false},
        {"out_dir under a file", false, (scratch_ / "plain-file" / "media").string(), false,
         nullptr, false, "папка ", "Not a directory", false},
        {"relative out_dir", false, "rtmp://host/x", false, nullptr, false,
         "Папка для повторов задана не полным путём: rtmp://host/x", "", false},
        {"wayland", false, out_dir_.string(), false, "wayland", false,
         "Запись работает только в сеансе X11 (Xorg)", "", false},
        {"no display", false, out_dir_.string(), false, nullptr, true,
         "Запись работает только в сеансе X11 (Xorg)", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's stale-ring cleanup may still run.
        for (int attempt = 0; attempt < 50 && fs::exists(out_dir_); ++attempt) {
            // The error code form does not throw when the background cleanup removes an entry at
            // the same moment; the loop simply tries again.
            std::error_code ec;
            fs::remove_all(out_dir_, ec);
        }
        test::NotifyCapture notes;
        Settings settings = test::video_only_settings(c.out_dir);
        settings.system_audio = c.sound;
        auto e = test::make_engine(scratch_ / "config.json",
                                   c.no_ffmpeg ? std::nullopt : std::optional(ffmpeg_), settings);
        // Holds the override for this row only, and reset below restores the display before the
        // next one.
        std::optional<test::DisplayOverride> display;
        if (c.no_display) display.emplace(std::nullopt);
        // The variable belongs to the whole process, so it is removed right after the three
        // starts.
        if (c.session_type) ::setenv("XDG_SESSION_TYPE", c.session_type, 1);

        // Two manual starts and one automatic fail in the same way. capture_failed is read after
        // each kind, because only the automatic one asks for a retry.
        restart_capture(*e, false);
        restart_capture(*e, false);
        const bool manual_failed = e->capture_failed;
        restart_capture(*e, true);
        const bool automatic_failed = e->capture_failed;
        ::unsetenv("XDG_SESSION_TYPE");
        display.reset();

        const std::string text = status(*e);
        EXPECT_TRUE(text.starts_with(c.text_start)) << text;
        // Ring folders are named by start time. With that name in the text each attempt would read
        // differently, and the same failure would be announced again.
        EXPECT_EQ(text.find(".cache/buffer/1"), std::string::npos) << "no start time in the text";
        // An empty text_part is found at position 0, so rows without one pass here.
        EXPECT_NE(text.find(c.text_part), std::string::npos) << text;
        EXPECT_FALSE(e->capture.lock()->has_value());
        EXPECT_FALSE(manual_failed) << "a manual start is not retried";
        EXPECT_TRUE(automatic_failed) << "a failed automatic start is retried";
        ASSERT_EQ(notes.toasts().size(), 1u) << "the same failure is shown once";
        EXPECT_EQ(notes.toasts()[0].kind, ToastKind::Error);
        EXPECT_EQ(notes.toasts()[0].text, "Запись не запустилась\n" + text);
        EXPECT_EQ(notes.tones(), std::vector<bool>{false});
        const auto rings = test::ring_folders(out_dir_);
        if (c.ring_left) {
            ASSERT_FALSE(rings.empty());
            EXPECT_TRUE(fs::is_empty(rings.back())) << "an empty ring folder is left";
        } else {
            EXPECT_TRUE(rings.empty());
        }
    }
}

TEST_F(Lifecycle, MissingWindowIsWaitedFor) {
    test::NotifyCapture notes;
    Settings settings = test::video_only_settings(out_dir_);
    settings.window_exe = "no-such-game.exe";
    Engine& e = engine(settings);
    // Set beforehand to show that waiting for a window replaces the retry: the call must clear it.
    e.capture_failed = true;
    restart_capture(e, true);
    EXPECT_EQ(e.waiting_for.get(), "no-such-game.exe");
    EXPECT_FALSE(e.capture_failed);
    EXPECT_EQ(status(e), "");
    EXPECT_TRUE(notes.events().empty());

    // The start itself names the window it did not find.
    const auto started = spawn_capture(e, false);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(),
              "окно no-such-game.exe не найдено: запустите приложение и нажмите «Запустить»");
}

// Only the ring matters to the cleanup; the other fields keep their defaults.
StoppedBuffer stopped_at(const fs::path& ring) {
    StoppedBuffer stopped;
    stopped.ring = ring;
    return stopped;
}

TEST_F(Lifecycle, StaleRingsGoUnlessSomethingStillReads) {
    Engine& e = engine();
    const fs::path root = ring_root(out_dir_);
    // A number as the name and a segment inside make the folder look like a ring of the engine.
    // 102 below has such a name but holds a foreign file, and must survive for that reason.
    const auto make_ring = [&](const char* name) {
        test::write_bytes(root / name / "seg0000.ts", "x");
        return root / name;
    };
    const fs::path kept = make_ring("100");
    const fs::path old = make_ring("101");
    test::write_bytes(root / "102" / "notes.md", "foreign");
    e.stopped_buffer.set(stopped_at(kept));

    // A save in flight or a recording: nothing is deleted.
    e.saves_in_flight = 1;
    restart_capture(e, false);
    e.saves_in_flight = 0;
    // Set again before each start, because a successful start takes the stopped buffer away.
    e.stopped_buffer.set(stopped_at(kept));
    RecordingHandle recording;
    recording.ring = kept;
    e.recording.set(std::move(recording));
    restart_capture(e, false);
    // Deletion runs in the background, so the test waits before it concludes that neither of the
    // two starts removed anything.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(fs::exists(old));
    e.recording.set(std::nullopt);

    // Otherwise only our rings go, the stopped ring kept.
    e.stopped_buffer.set(stopped_at(kept));
    // The ring of the capture that is still live. The restart replaces that capture, so its ring
    // becomes stale along with 101.
    const fs::path previous = live_ring(e);
    restart_capture(e, false);
    EXPECT_TRUE(wait_until([&] { return !fs::exists(old) && !fs::exists(previous); }, seconds(2)));
    EXPECT_FALSE(fs::exists(previous));
    EXPECT_NE(live_ring(e), previous) << "ring names are never reused";
    EXPECT_TRUE(fs::exists(root / "102" / "notes.md"));
    EXPECT_TRUE(fs::exists(live_ring(e)));
}

TEST_F(Lifecycle, ErrorOutputKeepsTheLastLine) {
    // Each line waits for the test's go-ahead (a file named after the step).
    const fs::path gate = scratch_ / "gate";
    fs::create_directories(gate);
    std::string body;
    // The shell's printf turns \r into a carriage return and \377 into the byte 0xFF. The first
    // must be stripped from the end of the line. The second is not valid UTF-8 and must come out
    // as the replacement character U+FFFD, the bytes EF BF BD.
    const std::vector<std::string> lines{"a", "", "b\\r", "\\377 bad byte", "c"};
    // Step 0 prints "a" and loops until gate/0 exists, step 1 then prints an empty line and waits
    // for gate/1, and so on. Without the gates the lines would rush past and only the last could
    // be observed.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        body += "printf '" + lines[i] + "\\n' >&2\n";
        body +=
            "while [ ! -e '" + (gate / std::to_string(i)).string() + "' ]; do sleep 0.02; done\n";
    }
    body += "exit 1";
    ffmpeg_ = test::write_fake_ffmpeg(bin_, body);
    test::NotifyCapture notes;
    Engine& e = engine();
    restart_capture(e, false);
    std::shared_ptr<ErrorOutput> out;
    {
        auto capture = e.capture.lock();
        ASSERT_TRUE(capture->has_value()) << status(e);
        // The shared pointer keeps the output readable after the capture is dropped on exit. The
        // block ends the lock, which check_capture needs later.
        out = (*capture)->stderr_text;
    }
    // Each line differs from the one before, so each is seen in turn.
    const std::vector<std::string> expected{"a", "", "b", "\xEF\xBF\xBD bad byte", "c"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(wait_until([&] { return out->last_line() == expected[i]; }))
            << i << ": " << out->last_line();
        // Only the existence of the file is tested, so it can be empty.
        test::write_bytes(gate / std::to_string(i), "");
    }
    wait_for_exit(e);
    EXPECT_EQ(status(e), "Запись остановилась: c");
    EXPECT_TRUE(out->ended());
}

// A test process starts a capture from a thread that then ends; the capture must
// outlive that thread and must end with the process.
TEST(LifecycleChild, StartFromEndedThread) {
    const char* report = std::getenv("KESTRAVA_NO_ORPHAN_REPORT");
    if (report == nullptr) GTEST_SKIP() << "run by Lifecycle.NoOrphan";
    test::ScratchDir scratch;
    const fs::path bin = scratch / "bin";
    fs::create_directories(bin);
    const fs::path ffmpeg = test::write_fake_ffmpeg(bin, "exec sleep 120");
    auto e = test::make_engine(scratch / "config.json", ffmpeg,
                               test::video_only_settings(scratch / "media"));
    // join returns after the thread has ended, so the pid is reported only when the starting
    // thread is gone.
    std::thread([e] { restart_capture(*e, false); }).join();
    pid_t pid = 0;
    {
        auto capture = e->capture.lock();
        ASSERT_TRUE(capture->has_value()) << status(*e);
        pid = (*capture)->child->pid();
    }
    // The parent polls for the name pid. Writing under another name and renaming means it can
    // never read a half-written number.
    test::write_bytes(fs::path(report) / "pid.new", std::to_string(pid));
    fs::rename(fs::path(report) / "pid.new", fs::path(report) / "pid");
    // Keeps this process alive for the parent to kill, and bounds its life if the parent fails.
    // The script sleeps 120 s, so FFmpeg does not end by itself in that time.
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST(LifecycleNoOrphan, CaptureEndsWithTheProgram) {
    if (!test::x11_available()) GTEST_SKIP() << "no DISPLAY: start scripts/test-env.sh";
    test::ScratchDir scratch;
    Command command;
    // Runs this same test program again, limited by the filter to the one child test. The variable
    // in env tells that test where to report and keeps it from being skipped.
    command.program = fs::read_symlink("/proc/self/exe");
    command.args = {"--gtest_filter=LifecycleChild.StartFromEndedThread"};
    command.env = {"KESTRAVA_NO_ORPHAN_REPORT=" + scratch.path().string()};
    command.out = Stdio::Null;
    auto child = spawn(command);
    ASSERT_TRUE(child.has_value()) << child.error();
    const fs::path pid_file = scratch / "pid";
    const bool reported = wait_until([&] { return fs::exists(pid_file); }, seconds(30));
    if (!reported) {
        // The child is ended and reaped before the failure is reported, so it does not linger for
        // its 60 s.
        child->kill();
        (void)child->wait();
        FAIL() << "the child test did not start its capture";
    }
    const pid_t ffmpeg = std::stoi(test::read_bytes(pid_file));
    // Gives an end tied to the starting thread time to take effect, so the check does not pass
    // merely by being early.
    std::this_thread::sleep_for(seconds(1));
    EXPECT_TRUE(test::process_running(ffmpeg)) << "the capture outlives the thread that began it";

    ASSERT_TRUE(child->kill());
    (void)child->wait();
    // FFmpeg is not a child of this process and cannot be waited for, so its state is polled. A
    // zombie counts as ended.
    EXPECT_TRUE(wait_until([&] { return !test::process_running(ffmpeg); }, seconds(2)));
    // Cleans up when the expectation above has failed, so the script does not sleep on after the
    // test.
    if (test::process_running(ffmpeg)) ::kill(ffmpeg, SIGKILL);
}

}  // namespace
}  // namespace kestrava
