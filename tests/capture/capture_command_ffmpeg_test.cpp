// The capture command line run by the real FFmpeg on the test display, without the
// engine: the ring gets segments of the right codec, pixel format and size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/capture_command.h"
#include "engine/displays.h"
#include "engine/settings.h"
#include "support/scratch.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

// What ffprobe said about one stream. Keys it does not print keep their defaults, and a value that
// is not a number, such as "N/A", becomes 0 through atol.
struct StreamFacts {
    long index = -1;
    std::string type;
    std::string codec;
    std::string pix_fmt;
    long width = 0;
    long height = 0;
    long bit_rate = 0;
};

// The streams of a file as ffprobe lists them ("key=value|..." lines, streams section).
std::vector<StreamFacts> probe(const std::filesystem::path& file) {
    const std::string out = test::program_output(
        "/usr/bin/ffprobe", {"-v", "error", "-show_entries",
                             "stream=index,codec_type,codec_name,pix_fmt,width,height,bit_rate",
                             "-of", "compact=p=0:nk=0", file.string()});
    // The size of this vector doubles as the next index to accept. With one stream stored, a
    // second line for index 0 is dropped and index 1 is taken; a line without an index stays at -1
    // and never matches.
    std::vector<StreamFacts> streams;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        StreamFacts s;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');) {
            const std::size_t eq = field.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = field.substr(0, eq);
            const std::string value = field.substr(eq + 1);
            if (key == "index") s.index = std::atol(value.c_str());
            if (key == "codec_type") s.type = value;
            if (key == "codec_name") s.codec = value;
            if (key == "pix_fmt") s.pix_fmt = value;
            if (key == "width") s.width = std::atol(value.c_str());
            if (key == "height") s.height = std::atol(value.c_str());
            if (key == "bit_rate") s.bit_rate = std::atol(value.c_str());
        }
        // A stream of a program is listed twice: under the program and among the streams.
        if (s.index == static_cast<long>(streams.size())) streams.push_back(s);
    }
    return streams;
}

// Writes quiet noise (silence makes the AAC encoder drop far below its bit rate) as
// interleaved f32le frames at the real-time pace until stopped or the pipe breaks.
class SoundWriter {
   public:
    SoundWriter(int fd, std::uint32_t rate, std::uint32_t channels)
        : thread_([this, fd, rate, channels] { run(fd, rate, channels); }) {}
    // The join returns only when run() does, and run() may sit in a write on a full pipe. Whoever
    // owns the reading end must therefore be stopped before this object is destroyed.
    ~SoundWriter() {
        stop_ = true;
        thread_.join();
    }

   private:
    void run(int fd, std::uint32_t rate, std::uint32_t channels) {
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t frames_written = 0;
        std::uint32_t seed = 12345;
        std::vector<float> block;
        while (!stop_) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Output is paced by total elapsed time, not by sleep length, so late wake-ups are
            // made good in the next block. The lead is 0.1 s: at 48000 Hz the first pass owes 4800
            // frames, and 20 ms later the total is 5760, so 960 more are written.
            const auto due = static_cast<std::uint64_t>((elapsed + 0.1) * rate);
            if (due > frames_written) {
                const std::uint64_t frames = due - frames_written;
                block.resize(frames * channels);
                for (float& sample : block) {
                    // Unsigned arithmetic wraps modulo 2^32, which is well defined, and the fixed
                    // seed gives the same noise in every run.
                    seed = seed * 1664525u + 1013904223u;
                    // Reading the 32 bits as signed and dividing by 2^31 gives -1 to 1; the factor
                    // brings that down to a tenth of full scale.
                    sample =
                        static_cast<float>(static_cast<std::int32_t>(seed)) / 2147483648.0f * 0.1f;
                }
                const char* p = reinterpret_cast<const char*>(block.data());
                std::size_t left = block.size() * sizeof(float);
                // A pipe may take only part of a block. The rest follows from the exact byte
                // reached, or the reader would see the channels shifted from then on.
                while (left > 0) {
                    const ssize_t n = ::write(fd, p, left);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) return;
                    p += n;
                    left -= static_cast<std::size_t>(n);
                }
                frames_written = due;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Must stay above thread_: members are initialised in this order, and the thread reads the
    // flag as soon as it starts.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One case of the test: what is captured, with which height setting, and the picture size expected
// in the segments. A height of 0 keeps the native size.
struct Row {
    std::string name;
    std::uint32_t height;  // the setting
    std::string window;    // test-window size for a window source; empty: monitor 0
    bool three_tracks;
    long width_out;
    long height_out;
};

// GoogleTest finds this by its name and prints the row's name in messages instead of the raw bytes
// of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class CaptureCommandFfmpeg : public testing::TestWithParam<Row> {};

// Builds the arguments from settings and a source, runs FFmpeg until the third segment file
// appears, kills it, then checks the two finished segments with ffprobe.
TEST_P(CaptureCommandFfmpeg, SegmentsOfTheRing) {
    const Row& row = GetParam();
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display != nullptr && *display != '\0') << "start the test environment";
    const std::vector<Monitor> monitors = enumerate_monitors();
    ASSERT_FALSE(monitors.empty());

    Settings s;
    s.codec = "libx264";
    s.fps = 30;
    s.height = row.height;
    s.system_audio = row.three_tracks;
    s.mic_mode = row.three_tracks ? MicMode::Always : MicMode::Off;
    test::ScratchDir dir;
    CaptureCommandInput in;
    in.display = display;
    // The space and the percent sign make this a hard name: FFmpeg gives % a meaning in numbered
    // file name patterns, yet the segments must land in exactly this folder.
    in.ring = dir / "ring 100%";
    std::filesystem::create_directories(in.ring);
    if (row.three_tracks) {
        in.audio = PipedAudio{48000, 2,
                              std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count()};
    }

    // Outside the branch, so that the window stays open for as long as FFmpeg records it.
    std::unique_ptr<test::TestWindows> window;
    if (row.window.empty()) {
        in.source = PictureSource::of_monitor(monitors[0]);
    } else {
        window = std::make_unique<test::TestWindows>(
            std::vector<std::string>{"--title", "Odd", "--size", row.window});
        ASSERT_NE(window->id(), 0u);
        const std::optional<std::size_t> m = window_monitor(window->id(), monitors);
        ASSERT_TRUE(m);
        in.source = PictureSource::of_window(
            window->id(), window_capture_size(monitors[*m].width, monitors[*m].height, s.height));
    }

    Command command;
    command.program = "/usr/bin/ffmpeg";
    command.args = capture_args(s, in);
    // With no sound to send, FFmpeg gets an empty input instead of the test's own.
    command.in = row.three_tracks ? Stdio::Pipe : Stdio::Null;
    command.err = Stdio::Pipe;
    auto ffmpeg = spawn(command);
    ASSERT_TRUE(ffmpeg) << ffmpeg.error();
    std::unique_ptr<SoundWriter> sound;
    // Raw f32le has no header, so rate and channel count must agree with the input options in the
    // arguments. Five channels of 4 bytes make 20 bytes a frame, or 960,000 bytes a second.
    if (row.three_tracks) sound = std::make_unique<SoundWriter>(ffmpeg->stdin_fd(), 48000, 5);

    // The third segment begun: the first two are complete.
    const bool two_done = test::wait_until(
        [&] {
            // A failed query or an exit of FFmpeg also ends the wait, so that a bad command line
            // does not cost the full minute. True thus means only "no timeout", and the file is
            // checked again below.
            auto ended = ffmpeg->try_wait();
            if (!ended || *ended) return true;
            return std::filesystem::exists(in.ring / "seg0002.ts");
        },
        std::chrono::seconds(60));
    // Killed before the writer is joined: a write blocked on a full pipe returns only once the
    // reader is gone. It also closes FFmpeg's end of stderr, which lets the read loop below reach
    // its end.
    ffmpeg->kill();
    sound.reset();
    std::string errors;
    {
        char buf[4096];
        ssize_t n = 0;
        while ((n = ::read(ffmpeg->stderr_fd(), buf, sizeof buf)) > 0) errors.append(buf, n);
    }
    (void)ffmpeg->wait();
    ASSERT_TRUE(two_done);
    ASSERT_TRUE(std::filesystem::exists(in.ring / "seg0002.ts")) << "FFmpeg said: " << errors;

    // The third segment is left out, since the kill may have cut it short.
    for (const char* name : {"seg0000.ts", "seg0001.ts"}) {
        const std::vector<StreamFacts> streams = probe(in.ring / name);
        ASSERT_FALSE(streams.empty()) << name;
        const StreamFacts& video = streams[0];
        EXPECT_EQ(video.type, "video") << name;
        EXPECT_EQ(video.codec, "h264") << name;
        EXPECT_EQ(video.pix_fmt, "yuv420p") << name;
        EXPECT_EQ(video.width, row.width_out) << name;
        EXPECT_EQ(video.height, row.height_out) << name;
        std::vector<StreamFacts> audio;
        for (const StreamFacts& st : streams) {
            if (st.type == "audio") audio.push_back(st);
        }
        if (!row.three_tracks) {
            EXPECT_TRUE(audio.empty()) << name;
            continue;
        }
        // Fatal, because the lines below index three entries.
        ASSERT_EQ(audio.size(), 3u) << name;
        for (const StreamFacts& a : audio) EXPECT_EQ(a.codec, "aac") << name;
        // The microphone track at 96 kb/s, the mix and the game sound at 192 kb/s.
        EXPECT_NEAR(audio[2].bit_rate, 96000, 20000) << name;
        // Only a lower bound, well above the microphone's 96 kb/s, so swapped tracks would fail
        // here.
        EXPECT_GT(audio[0].bit_rate, 150000) << name;
        EXPECT_GT(audio[1].bit_rate, 150000) << name;
    }
}

// The sizes assume a 1280x720 monitor. Height 480 then gives a width of 853.3, and yuv420p needs
// even sizes: the monitor row expects 854, the window row 852. That window row follows the
// monitor's shape, as the window's own 301x201 would give about 718. At native size the odd window
// loses one pixel each way.
INSTANTIATE_TEST_SUITE_P(
    Rows, CaptureCommandFfmpeg,
    testing::Values(Row{"monitor", 0, "", false, 1280, 720},
                    Row{"monitor_height_480", 480, "", false, 854, 480},
                    Row{"odd_window_native", 0, "301x201", false, 300, 200},
                    Row{"odd_window_height_480", 480, "301x201", false, 852, 480},
                    Row{"three_tracks", 0, "", true, 1280, 720}),
    [](const testing::TestParamInfo<Row>& row_info) { return row_info.param.name; });

}  // namespace
}  // namespace kestrava
