/*
 * Starts player_demo and FFmpeg as children of a test and turns the files they leave behind into
 * numbers that a scenario can check. The demo appends to a text log, which parse_demo_log turns
 * into a DemoLog as often as a caller asks, even while the demo still runs. SyncRecorder records
 * screen and sink into one file, and its wait() must succeed before flashes() and beeps() have
 * series to read; sync_offsets then pairs the two. Both process classes hold a pid that wait_child
 * sets to -1 once the child is reaped, and their destructors kill whatever is left.
 */
#include "demo_session.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "audio_capture/tone_meter.h"

namespace kestrava::test {

namespace {

using namespace std::chrono_literals;

std::filesystem::path test_bin() {
    const char* bin = std::getenv("KESTRAVA_TEST_BIN");
    return bin != nullptr ? std::filesystem::path(bin) : std::filesystem::current_path();
}

// Waits for a child of the test; true when it exited with 0 within the limit.
bool wait_child(pid_t& pid, std::chrono::milliseconds limit) {
    // waitpid takes -1 and 0 as "any child" or "any of the group", so a pid already reaped must
    // stop here. A second wait on the same process therefore gives false.
    if (pid <= 0) return false;
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // The kernel may reuse the number once the child is reaped; clearing the caller's pid
            // keeps a destructor from killing a stranger.
            pid = -1;
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        std::this_thread::sleep_for(20ms);
    }
    // On a timeout the pid stays set, so the owner can still kill the child.
    return false;
}

// (pts_time, value) pairs of an FFmpeg metadata print file.
std::vector<std::pair<double, double>> metadata_series(const std::filesystem::path& file,
                                                       const std::string& key) {
    std::vector<std::pair<double, double>> out;
    std::ifstream in(file);
    std::string line;
    // Holds the time of the latest frame line. A value that comes before such a line, or after one
    // without a pts_time, has no time and is dropped.
    std::optional<double> t;
    while (std::getline(in, line)) {
        if (line.starts_with("frame:")) {
            const auto at = line.rfind("pts_time:");
            // The 9 is the length of "pts_time:"; "frame:3 pts:1440 pts_time:0.03" gives 0.03.
            t = at == std::string::npos
                    ? std::nullopt
                    : std::optional{std::strtod(line.c_str() + at + 9, nullptr)};
        } else if (line.starts_with(key + "=") && t) {
            const std::string value = line.substr(key.size() + 1);
            const double v = std::strtod(value.c_str(), nullptr);
            // Digital silence is printed as "-inf", which strtod reads as an infinity. The finite
            // -200 keeps such points in the series as very quiet ones, so the next beep still
            // counts as a rise.
            out.emplace_back(*t, std::isfinite(v) ? v : -200.0);
        }
    }
    return out;
}

// Times where the value first reaches the threshold after being below it.
std::vector<double> onsets(const std::vector<std::pair<double, double>>& points, double threshold) {
    std::vector<double> found;
    // Starting with false means a series that opens above the threshold gives no onset until it
    // has dropped once. With threshold 125 the values 16, 235, 235, 16, 235 give the times of the
    // second and the fifth.
    bool below = false;
    for (const auto& [t, v] : points) {
        if (v >= threshold && below) found.push_back(t);
        below = v < threshold;
    }
    return found;
}

}  // namespace

std::filesystem::path player_media() {
    const std::filesystem::path folder = test_bin() / "player_media";
    // The static runs the script once per process, on the first call, and keeps the result: after
    // a failure each later call reports it again without another attempt.
    static const bool made = [&] {
        return run_program({"bash", std::string(KESTRAVA_PLAYER_E2E_DIR) + "/make_fixtures.sh",
                            folder.string()}) == 0;
    }();
    if (!made) ADD_FAILURE() << "make_fixtures.sh failed";
    return folder;
}

DemoLog parse_demo_log(const std::string& text) {
    DemoLog log;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        if (!line.starts_with("# ")) {
            FrameLine frame;
            std::string colour;
            // A line with fewer than four readable fields is skipped, as can happen when the log
            // is read in the middle of a write.
            if (in >> frame.t >> frame.pts >> frame.strip >> colour) {
                frame.colour = std::strtoll(colour.c_str(), nullptr, 16);
                log.frames.push_back(frame);
            }
            continue;
        }
        std::string hash;
        std::string kind;
        in >> hash >> kind;
        if (kind == "open") {
            in >> log.width >> log.height >> log.duration;
        } else if (kind == "window") {
            int x = 0, y = 0, w = 0, h = 0;
            // A later window line replaces the earlier one, so the last reported place counts.
            // Position 100,50 with size 640x480 gives the centre 420,290.
            if (in >> x >> y >> w >> h) log.window_centre = std::pair{x + w / 2, y + h / 2};
        } else if (kind == "run") {
            double t = 0;
            if (in >> t) log.runs.push_back(t);
        } else if (kind == "action") {
            ActionLine action;
            if (in >> action.t >> action.name >> action.milliseconds) log.actions.push_back(action);
        } else if (kind == "state") {
            StateLine state;
            int playing = 0, has_run = 0, done = 0;
            if (in >> state.t >> state.time >> playing >> has_run >> done >> state.entries) {
                state.playing = playing != 0;
                state.has_run = has_run != 0;
                state.waveform_done = done != 0;
                log.states.push_back(state);
            }
        } else if (kind == "quit") {
            log.quit = true;
        }
    }
    return log;
}

DemoProcess::DemoProcess(const std::filesystem::path& folder, const std::vector<std::string>& args)
    : log_(folder / "demo.log"), output_(folder / "demo.out") {
    // The folder has to exist before the start, because the child's output and its log both go
    // into it.
    std::filesystem::create_directories(folder);
    std::vector<std::string> argv{(test_bin() / "tools" / "player_demo").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--log", log_.string()});
    pid_ = start_program(argv, output_);
}

DemoProcess::~DemoProcess() {
    if (pid_ > 0) stop_program(pid_, SIGKILL);
}

// Reads and parses the whole file anew, so each call is a separate snapshot, and two calls on a
// running demo may differ.
DemoLog DemoProcess::log() const { return parse_demo_log(read_bytes(log_)); }

std::string DemoProcess::output() const { return read_bytes(output_); }

bool DemoProcess::wait_exit(std::chrono::seconds limit) { return wait_child(pid_, limit); }

bool DemoProcess::wait_first_frame(std::chrono::seconds limit) {
    return wait_until([&] { return !log().frames.empty(); }, limit);
}

DemoLog run_demo(const std::filesystem::path& folder, const std::vector<std::string>& args) {
    DemoProcess demo(folder, args);
    // A timeout or a bad exit is recorded but does not stop here: the caller still gets what was
    // logged, and the destructor kills a demo that is still running.
    EXPECT_TRUE(demo.wait_exit(120s)) << demo.output();
    return demo.log();
}

std::vector<ChildProcess> children_named(pid_t parent, const std::string& name) {
    std::vector<ChildProcess> found;
    std::error_code ec;
    // With the error code given, a /proc that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_bytes(entry.path() / "stat");
        const auto open = stat.find('(');
        // The process name stands in parentheses and may itself hold blanks or parentheses, hence
        // the search from the end. "812 (ffmpeg) S 790" gives the name ffmpeg, state S and parent
        // 790. Linux cuts this name to 15 characters, so a longer `name` finds nothing.
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        if (stat.substr(open + 1, close - open - 1) != name) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        // A zombie has ended but still shows its parent until it is reaped; it must not count as
        // running.
        if (ppid != parent || state == "Z") continue;
        std::string cmdline = read_bytes(entry.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        found.push_back({static_cast<pid_t>(std::stol(id)), cmdline});
    }
    return found;
}

std::vector<std::string> ffmpeg_children(pid_t pid) {
    std::vector<std::string> lines;
    for (const ChildProcess& child : children_named(pid, "ffmpeg")) lines.push_back(child.cmdline);
    return lines;
}

std::optional<std::uint32_t> screen_pixel(const std::filesystem::path& folder, int x, int y) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr) return {};
    const std::filesystem::path file = folder / "pixel.rgb";
    const int code =
        run_program({"ffmpeg",
                     "-nostdin",
                     "-v",
                     "error",
                     "-y",
                     "-f",
                     "x11grab",
                     "-draw_mouse",
                     "0",
                     "-video_size",
                     "1x1",
                     "-i",
                     std::string(display) + "+" + std::to_string(x) + "," + std::to_string(y),
                     "-frames:v",
                     "1",
                     "-f",
                     "rawvideo",
                     "-pix_fmt",
                     "rgb24",
                     file.string()});
    const std::string bytes = read_bytes(file);
    // One rgb24 pixel is exactly three bytes; any other size means that no pixel was grabbed.
    if (code != 0 || bytes.size() != 3) return {};
    const auto byte = [&](std::size_t i) {
        // Plain char may be signed: without the step through unsigned char, 0xC0 would widen to
        // 0xFFFFFFC0 and overwrite the channels above it.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
    };
    return (byte(0) << 16) | (byte(1) << 8) | byte(2);
}

std::vector<float> read_mono(const std::filesystem::path& raw) {
    const std::string bytes = read_bytes(raw);
    // A stereo frame takes 8 bytes, and the division drops an incomplete frame at the end: 20
    // bytes give 2 frames.
    const std::size_t frames = bytes.size() / (2 * sizeof(float));
    std::vector<float> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        float pair[2];
        std::memcpy(pair, bytes.data() + i * sizeof pair, sizeof pair);
        // The mean keeps the level of a sound that is equal in both channels; one that is in a
        // single channel comes out 6 dB lower.
        mono[i] = (pair[0] + pair[1]) / 2;
    }
    return mono;
}

double level_while_sounding(const std::vector<float>& mono, double frequency) {
    // Must equal the window length behind window_levels, since levels[i] is matched with the
    // samples from i * kWindow on.
    constexpr std::size_t kWindow = 2400;  // 50 ms, as the tone meter's windows
    const std::vector<double> levels = window_levels(mono, frequency);
    std::vector<double> sounding;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        double power = 0;
        for (std::size_t j = i * kWindow; j < (i + 1) * kWindow; ++j) power += mono[j] * mono[j];
        const double rms = std::sqrt(power / kWindow);
        // The gate looks at the loudness of the whole window, not at `frequency`, so a tone that
        // is missing while others play is still measured. The floor of 1e-10 avoids the logarithm
        // of zero and reads as -200 dB.
        if (20 * std::log10(std::max(rms, 1e-10)) > -50) sounding.push_back(levels[i]);
    }
    return sounding.empty() ? -200.0 : median(sounding);
}

SyncRecorder::SyncRecorder(const std::filesystem::path& folder, int centre_x, int centre_y,
                           double seconds)
    : folder_(folder) {
    std::filesystem::create_directories(folder);
    const char* display = std::getenv("DISPLAY");
    // Moves from the centre to the top left corner of the 64x64 square: centre 420,290 becomes
    // 388,258.
    const std::string grab = std::string(display != nullptr ? display : ":0") + "+" +
                             std::to_string(centre_x - 32) + "," + std::to_string(centre_y - 32);
    // Both inputs keep their wall-clock stamps (-copyts), so the file holds them on one
    // time line; each input stops by itself after the length.
    const std::string length = fmt::format("{}", seconds);
    pid_ = start_program({"ffmpeg",
                          "-nostdin",
                          "-v",
                          "error",
                          "-y",
                          "-f",
                          "x11grab",
                          "-draw_mouse",
                          "0",
                          "-framerate",
                          "120",
                          "-video_size",
                          "64x64",
                          "-t",
                          length,
                          "-i",
                          grab,
                          "-f",
                          "pulse",
                          "-t",
                          length,
                          "-i",
                          kSink + ".monitor",
                          "-copyts",
                          "-c:v",
                          "ffv1",
                          "-c:a",
                          "pcm_f32le",
                          (folder / "sync.mkv").string()},
                         folder / "sync.out");
}

SyncRecorder::~SyncRecorder() {
    if (pid_ > 0) stop_program(pid_, SIGKILL);
}

bool SyncRecorder::wait() {
    // The child can be reaped once, so a second call to wait() fails.
    if (!wait_child(pid_, 120s)) {
        ADD_FAILURE() << "the recording failed: " << read_bytes(folder_ / "sync.out");
        return false;
    }
    // Read without -copyts: both streams move by the file's start, so they stay on
    // one time line, in seconds from its start.
    const std::string input = (folder_ / "sync.mkv").string();
    // Writes the mean luma of each picture to yavg.txt, the input of flashes().
    const bool video =
        run_program({"ffmpeg", "-nostdin", "-v", "error", "-i", input, "-map", "0:v", "-vf",
                     "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=" +
                         (folder_ / "yavg.txt").string(),
                     "-f", "null", "-"}) == 0;
    // Blocks of 480 samples give one level per 10 ms at 48 kHz, and reset=1 starts the statistics
    // afresh for each block; otherwise they would run over the whole recording and blur the
    // onsets.
    const bool sound =
        run_program({"ffmpeg", "-nostdin", "-v", "error", "-i", input, "-map", "0:a", "-af",
                     "asetnsamples=n=480:p=0,astats=metadata=1:reset=1,ametadata=print:key="
                     "lavfi.astats.Overall.RMS_level:file=" +
                         (folder_ / "rms.txt").string(),
                     "-f", "null", "-"}) == 0;
    return video && sound;
}

// Black is Y 16 and white Y 235; the beep is near -9 dBFS, silence far below.
std::vector<double> SyncRecorder::flashes() const {
    // 125 lies about halfway between black and white.
    return onsets(metadata_series(folder_ / "yavg.txt", "lavfi.signalstats.YAVG"), 125);
}

std::vector<double> SyncRecorder::beeps() const {
    return onsets(metadata_series(folder_ / "rms.txt", "lavfi.astats.Overall.RMS_level"), -30);
}

std::vector<double> sync_offsets(const std::vector<double>& flashes,
                                 const std::vector<double>& beeps, double expected) {
    std::vector<double> offsets;
    for (const double beep : beeps) {
        std::optional<double> best;
        for (const double flash : flashes) {
            // Positive when the sound is later than expected: beep 10.52, flash 10.0 and expected
            // 0.5 give 0.02. A beep without a flash in reach adds nothing, so callers must check
            // how many offsets came back.
            const double offset = beep - flash - expected;
            if (std::fabs(offset) < 0.5 && (!best || std::fabs(offset) < std::fabs(*best)))
                best = offset;
        }
        if (best) offsets.push_back(*best);
    }
    return offsets;
}

double median(std::vector<double> values) {
    // NAN fails any <= or >= check, so an empty series cannot pass as a good result.
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace kestrava::test
