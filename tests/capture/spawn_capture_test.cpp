// Captures started by the engine with the real FFmpeg on the test display: the ring
// on disk, the picture sizes, FFmpeg's standard input, a window that closes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "capture_engine_support.h"
#include "engine/capture_lifecycle.h"
#include "engine/engine_status.h"
#include "support/notify_capture.h"
#include "support/scratch.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using test::wait_until;

// Both strings stay empty when ffprobe gives no video line, so the caller's comparison with an
// expected value fails.
struct VideoFacts {
    std::string codec;
    std::string size;
    int audio_streams = 0;
};

// The codec and size of the video stream and the number of sound streams of a segment.
VideoFacts probe_segment(const fs::path& file) {
    VideoFacts facts;
    // The separator "x" joins the fields, so a line reads like "h264x1280x720". The first "x" is
    // at index 4: what is before it is the codec "h264", the rest is the size "1280x720".
    const std::string video =
        test::program_output("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0",
                                                  "-show_entries", "stream=codec_name,width,height",
                                                  "-of", "csv=p=0:s=x", file.string()});
    const std::string first = video.substr(0, video.find('\n'));
    const std::size_t cut = first.find('x');
    if (cut != std::string::npos) {
        facts.codec = first.substr(0, cut);
        facts.size = first.substr(cut + 1);
    }
    const std::string audio = test::program_output(
        "/usr/bin/ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries", "stream=index",
                             "-of", "csv=p=0", file.string()});
    std::istringstream lines(audio);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) ++facts.audio_streams;  // ffprobe adds an empty program line
    }
    return facts;
}

class SpawnCapture : public ::testing::Test {
   protected:
    void SetUp() override {
        if (!test::x11_available()) GTEST_SKIP() << "no DISPLAY: start scripts/test-env.sh";
    }
    // googletest calls this after a skip or a failed ASSERT too. The engine is null if the test
    // was skipped before it made one.
    void TearDown() override {
        if (engine_) stop_capture(*engine_);
    }

    // A second call in one test replaces the engine, and TearDown then stops only the newest. Stop
    // the earlier capture before calling this again.
    Engine& engine(const Settings& settings) {
        engine_ = test::make_engine(scratch_ / "config.json", test::real_ffmpeg(), settings);
        return *engine_;
    }

    // The live capture's ring and FFmpeg's pid.
    std::pair<fs::path, pid_t> live(Engine& e) {
        // The lock is held for both reads, so the ring and the pid belong to the same capture.
        // Without a capture the path is empty and the pid is 0; callers test the path before they
        // use the pid.
        auto capture = e.capture.lock();
        if (!*capture) return {};
        return {(*capture)->ring, (*capture)->child->pid()};
    }

    // Declared before the engine, so the fixture lets go of the engine before the directory that
    // holds its config path.
    test::ScratchDir scratch_;
    std::shared_ptr<Engine> engine_;
};

TEST_F(SpawnCapture, MonitorVideoOnly) {
    const fs::path out_dir = scratch_ / "media";
    test::NotifyCapture notes;
    // Height 0 leaves the picture at the size of the screen. For 480 the width is 1280 * 480 / 720
    // = 853.3, and the expected size has the even 854.
    for (const auto& [height, size] : {std::pair{0u, "1280x720"}, std::pair{480u, "854x480"}}) {
        SCOPED_TRACE(size);
        Settings settings = test::video_only_settings(out_dir);
        settings.height = height;
        Engine& e = engine(settings);
        restart_capture(e, false);
        const auto [ring, pid] = live(e);
        ASSERT_FALSE(ring.empty()) << status(e);
        EXPECT_EQ(ring.parent_path(), out_dir / ".cache" / "buffer");
        const std::string name = ring.filename().string();
        // find_first_not_of also gives npos for an empty name, hence the separate test for
        // emptiness.
        EXPECT_TRUE(!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            << name;

        const std::vector<std::string> args = test::process_args(pid);
        // FFmpeg takes key presses from its standard input as commands, so both the option and the
        // descriptor are checked.
        EXPECT_NE(std::find(args.begin(), args.end(), "-nostdin"), args.end());
        EXPECT_EQ(fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "fd" / "0"),
                  "/dev/null");

        // The segments are written in turn, so once seg0001.ts exists seg0000.ts is finished and
        // can be probed whole.
        ASSERT_TRUE(wait_until([&] { return fs::exists(ring / "seg0001.ts"); }, seconds(30)))
            << status(e) << " / " << e.capture.lock()->value().stderr_text->last_line();
        const VideoFacts facts = probe_segment(ring / "seg0000.ts");
        EXPECT_EQ(facts.codec, "h264");
        EXPECT_EQ(facts.size, size);
        EXPECT_EQ(facts.audio_streams, 0);
        EXPECT_TRUE(check_capture(e).has_value());

        stop_capture(e);
        // The process must be gone as soon as stop_capture returns, while the ring's folder gets
        // two seconds to disappear.
        EXPECT_TRUE(test::processes_naming(ring.string()).empty());
        EXPECT_TRUE(wait_until([&] { return !fs::exists(ring); }, seconds(2)));
    }
    EXPECT_TRUE(notes.events().empty());
}

TEST_F(SpawnCapture, OddWindowOfAWineStyleProgram) {
    // A copy, not a link: the program's file name is what the window is known by.
    const fs::path game = scratch_ / "Game.exe";
    fs::copy_file(test::fixture_program("test_window"), game);
    ASSERT_EQ(::chmod(game.c_str(), 0755), 0);
    test::TestWindows window({"--title", "Odd game", "--size", "301x201"}, game);
    ASSERT_NE(window.id(), 0u);

    test::NotifyCapture notes;
    Settings settings = test::video_only_settings(scratch_ / "media");
    // Lower case on purpose of the check: the file is Game.exe, so the window is found only if
    // case is ignored.
    settings.window_exe = "game.exe";
    Engine& e = engine(settings);
    restart_capture(e, false);
    const auto [ring, pid] = live(e);
    ASSERT_FALSE(ring.empty()) << status(e) << " waiting for " << e.waiting_for.get();
    const std::vector<std::string> args = test::process_args(pid);
    const auto id_at = std::find(args.begin(), args.end(), "-window_id");
    ASSERT_NE(id_at, args.end());
    EXPECT_EQ(*std::next(id_at), std::to_string(window.id()));

    ASSERT_TRUE(wait_until([&] { return fs::exists(ring / "seg0001.ts"); }, seconds(30)))
        << e.capture.lock()->value().stderr_text->last_line();
    const VideoFacts facts = probe_segment(ring / "seg0000.ts");
    EXPECT_EQ(facts.codec, "h264");
    // Both odd sides lose one pixel, 301 to 300 and 201 to 200, as H.264 with halved colour planes
    // needs even sides.
    EXPECT_EQ(facts.size, "300x200");

    // The window goes: FFmpeg ends by itself, and the engine waits for the program.
    window.close();
    EXPECT_TRUE(wait_until([&] { return !test::process_running(pid); }, seconds(2)));
    // The engine's state below is read only after check_capture has reported that no capture is
    // left.
    EXPECT_TRUE(wait_until([&] { return !check_capture(e).has_value(); }, seconds(5)));
    EXPECT_EQ(e.waiting_for.get(), "game.exe");
    // Unlike after stop_capture, the ring outlives its capture here: the engine remembers it and
    // its segments stay on disk.
    ASSERT_TRUE(e.stopped_buffer.get().has_value());
    EXPECT_EQ(e.stopped_buffer.get()->ring, ring);
    EXPECT_TRUE(fs::exists(ring / "seg0000.ts"));
    // A window that closes is no failure, so neither the flag nor the status text may show one.
    EXPECT_FALSE(e.capture_failed);
    EXPECT_EQ(status(e), "");
    EXPECT_TRUE(notes.events().empty()) << "no toast, no tone";
}

}  // namespace
}  // namespace kestrava
