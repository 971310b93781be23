/*
 * Runs a PulseAudio daemon as a child process, records what its sinks play and measures the
 * recordings with command-line tools. Every child goes through one spawn helper that copies this
 * process's environment, so the PULSE_SERVER set by the server's constructor also steers the later
 * pactl, pacat and parec children. A test needs the server first, then a sink, then a recorder
 * that has started. Recordings are headerless float samples, so the measuring functions take rate
 * and channel count from the constant and the recorder, not from the file.
 */
#include "notify_pulse/pulse_server.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace kestrava::test {

namespace {

using namespace std::chrono_literals;

// This process's environment with `extra` (NAME=VALUE) added or replacing.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& x : extra) {
            if (x.substr(0, x.find('=')) == name) replaced = true;
        }
        // Inherited entries that extra overrides are dropped, so no name appears twice. With
        // HOME=/a inherited and HOME=/b in extra, the child sees only HOME=/b.
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The result borrows the strings' buffers, so the vector must outlive it and stay unchanged. The
// closing nullptr is the end mark that the spawn call expects.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

pid_t spawn_with(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions,
                 const std::vector<std::string>& extra_env) {
    std::vector<std::string> args = argv;
    std::vector<std::string> env = child_environment(extra_env);
    auto argp = pointers(args);
    auto envp = pointers(env);
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno, so anything but 0 is a
    // failure. args and env are locals that live until the call is done.
    if (posix_spawnp(&pid, argp[0], actions, nullptr, argp.data(), envp.data()) != 0) return -1;
    return pid;
}

// strtod skips the blanks after the label and stops at the first character that is not part of the
// number. A missing label gives NAN, which callers can tell from a real 0.
double number_after(const std::string& text, const std::string& label, std::size_t from = 0) {
    const auto at = text.find(label, from);
    if (at == std::string::npos) return NAN;
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

// The file has no header, so these options must match the format, rate and channels that parec was
// started with.
std::vector<std::string> raw_input(const MonitorRecorder& rec) {
    return {"-t",
            "raw",
            "-e",
            "floating-point",
            "-b",
            "32",
            "-r",
            std::to_string(kRecordRate),
            "-c",
            std::to_string(rec.channels()),
            rec.file().string()};
}

}  // namespace

pid_t start_program(const std::vector<std::string>& argv, const std::filesystem::path& output,
                    const std::vector<std::string>& extra_env) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string target = output.empty() ? "/dev/null" : output.string();
    posix_spawn_file_actions_addopen(&actions, 1, target.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The actions run in the order they were added: descriptor 1 is opened first, then copied to
    // 2. Both share one file offset, so errors and output do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const pid_t pid = spawn_with(argv, &actions, extra_env);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int stop_program(pid_t pid, int signal) {
    // kill() takes 0 as the whole process group and -1 as every process it may signal, so the pid
    // of a failed start must not get that far.
    if (pid <= 0) return -1;
    kill(pid, signal);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(10ms);
    }
    // SIGKILL cannot be caught, so the blocking wait that follows comes to an end and reaps the
    // child.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return status;
}

int run_program(const std::vector<std::string>& argv, std::string* output) {
    int fds[2];
    // Close-on-exec keeps the pipe's original ends out of children. The copies made by dup2 on 1
    // and 2 do not carry the flag and stay open.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const pid_t pid = spawn_with(argv, &actions, {});
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end itself, read would never report the end of the output.
    close(fds[1]);
    std::string text;
    char buffer[4096];
    // The pipe is drained before waitpid, because a child that fills the pipe blocks until someone
    // reads and would never exit.
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (output) *output = std::move(text);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal is reported the way shells do it: SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Does not throw when the daemon fails to start; ready_ just stays false. sockets_ must be
// declared before folder_, which is built from it.
PulseServer::PulseServer(const std::filesystem::path& folder) : folder_(sockets_ / "pa") {
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(folder_);
    // The socket takes anonymous clients, so the folder's mode is what keeps other users away from
    // it.
    chmod(folder_.c_str(), 0700);
    const std::string socket = (folder_ / "native").string();
    pid_ = start_program(
        {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
         "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1"},
        folder / "pulse-daemon.log",
        // No session bus: a daemon that finds one through the X display claims
        // the bus name org.PulseAudio1, and the second test's daemon then exits.
        {"HOME=" + folder_.string(), "XDG_RUNTIME_DIR=" + folder_.string(),
         "PULSE_RUNTIME_PATH=" + (folder_ / "runtime").string(),
         "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"});
    // The old value is copied before setenv, which may invalidate the pointer. The flag tells a
    // variable that was set but empty from one that was not set.
    if (const char* old = std::getenv("PULSE_SERVER")) {
        had_old_server_ = true;
        old_server_ = old;
    }
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    if (pid_ <= 0) return;
    // The process exists before its socket answers, so a successful pactl info is what counts as
    // ready.
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < until) {
        if (run_program({"pactl", "info"}) == 0) {
            ready_ = true;
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
}

PulseServer::~PulseServer() {
    // The daemon ends here, before the members are destroyed and its socket folder with them.
    stop_program(pid_, SIGTERM);
    if (had_old_server_) {
        setenv("PULSE_SERVER", old_server_.c_str(), 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
}

std::string PulseServer::pactl(const std::vector<std::string>& args, bool* ok) const {
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    const int code = run_program(argv, &output);
    if (ok) *ok = code == 0;
    // The output also holds pactl's error text, so it is dropped on failure. An empty result can
    // still be a success; only ok tells the two apart.
    return code == 0 ? output : "";
}

bool PulseServer::add_default_sink(const std::string& name, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"load-module", "module-null-sink", "sink_name=" + name};
    args.insert(args.end(), extra.begin(), extra.end());
    bool loaded = false;
    bool made_default = false;
    pactl(args, &loaded);
    pactl({"set-default-sink", name}, &made_default);
    return loaded && made_default;
}

MonitorRecorder::MonitorRecorder(const std::string& sink, unsigned channels,
                                 std::filesystem::path file, bool keep_running)
    : file_(std::move(file)), channels_(channels) {
    if (keep_running) {
        feeder_ = start_program({"pacat", "-d", sink, "--raw", "--format=float32le",
                                 "--rate=" + std::to_string(kRecordRate),
                                 "--channels=" + std::to_string(channels), "/dev/zero"},
                                {});
    }
    // A recording latency of 200 ms: with smaller ones the server's rewinds at a
    // stream's start can cost the monitor the first milliseconds of that stream.
    pid_ = start_program(
        {"parec", "-d", sink + ".monitor", "--latency-msec=200", "--raw", "--format=float32le",
         "--rate=" + std::to_string(kRecordRate), "--channels=" + std::to_string(channels)},
        file_);
}

MonitorRecorder::~MonitorRecorder() { stop(); }

bool MonitorRecorder::wait_started(const PulseServer& server) const {
    const auto until = std::chrono::steady_clock::now() + 10s;
    // Any recording stream on the server satisfies this, so an earlier recorder must be stopped
    // first.
    while (server.pactl({"list", "short", "source-outputs"}).empty()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    // The stream exists some time before its first samples reach the file.
    if (feeder_ > 0) {
        // 50 ms of sound: 48000 / 20 = 2400 frames, which for stereo is 2400 * 4 * 2 = 19200
        // bytes.
        const std::uintmax_t some = kRecordRate / 20 * sizeof(float) * channels_;
        std::error_code ec;
        // On an error file_size returns the largest value, which is not below the bound, so ec has
        // to be checked as well.
        while (std::filesystem::file_size(file_, ec) < some || ec) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(20ms);
        }
    }
    std::this_thread::sleep_for(300ms);
    return true;
}

// The recorder stops before the feeder, so the silence lasts to the end of the file. Resetting the
// pids makes a second call, such as the destructor's, do nothing.
void MonitorRecorder::stop() {
    if (pid_ > 0) stop_program(pid_, SIGTERM);
    if (feeder_ > 0) stop_program(feeder_, SIGTERM);
    pid_ = -1;
    feeder_ = -1;
}

std::vector<SoundSpan> detect_sounds(const MonitorRecorder& rec) {
    std::string output;
    run_program({"ffmpeg", "-hide_banner", "-nostats", "-f", "f32le", "-ar",
                 std::to_string(kRecordRate), "-ac", std::to_string(rec.channels()), "-i",
                 rec.file().string(), "-af", "silencedetect=n=-45dB:d=0.02", "-f", "null", "-"},
                &output);
    std::vector<SoundSpan> sounds;
    double sound_from = 0;
    bool in_sound = true;
    std::size_t at = 0;
    for (;;) {
        const auto start = output.find("silence_start: ", at);
        const auto end = output.find("silence_end: ", at);
        if (start == std::string::npos && end == std::string::npos) break;
        // npos is the largest size_t, so a marker that is not found loses this comparison and the
        // other one is taken.
        if (start < end) {
            const double t = number_after(output, "silence_start: ", start);
            if (in_sound && t - sound_from > 0.005) sounds.push_back({sound_from, t});
            in_sound = false;
            at = start + 1;
        } else {
            sound_from = number_after(output, "silence_end: ", end);
            in_sound = true;
            at = end + 1;
        }
    }
    // A sound still going when the recording stopped has no silence after it.
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(rec.file(), ec);
    // 384000 bytes of stereo are 384000 / (4 * 2 * 48000) = 1 s. If the size cannot be read, the
    // length is 0 and no last sound is added.
    const double length =
        ec ? 0.0 : static_cast<double>(bytes) / (sizeof(float) * rec.channels() * kRecordRate);
    if (in_sound && length - sound_from > 0.005) sounds.push_back({sound_from, length});
    return sounds;
}

SoxStat sox_stat(const MonitorRecorder& rec, double start, double length) {
    std::vector<std::string> argv{"sox"};
    for (auto& a : raw_input(rec)) argv.push_back(a);
    for (auto a : {"-n", "trim"}) argv.emplace_back(a);
    // Five decimals are 10 microseconds, finer than one sample at 48 kHz (about 21).
    argv.push_back(fmt::format("{:.5f}", start));
    argv.push_back(fmt::format("{:.5f}", length));
    for (auto a : {"remix", "1", "stat"}) argv.emplace_back(a);
    std::string output;
    SoxStat stat;
    stat.ok = run_program(argv, &output) == 0;
    const double high = number_after(output, "Maximum amplitude:");
    const double low = number_after(output, "Minimum amplitude:");
    stat.peak = std::max(std::fabs(high), std::fabs(low));
    stat.frequency = number_after(output, "Rough   frequency:");
    // sox may exit with 0 and still print no frequency; the NAN from number_after then clears ok.
    stat.ok = stat.ok && std::isfinite(stat.peak) && std::isfinite(stat.frequency);
    return stat;
}

std::vector<float> channel_peaks(const MonitorRecorder& rec) {
    std::vector<float> peaks(rec.channels(), 0.0f);
    std::ifstream in(rec.file(), std::ios::binary);
    std::vector<float> frame(rec.channels());
    const auto frame_bytes = static_cast<std::streamsize>(frame.size() * sizeof(float));
    // Samples are interleaved, one per channel in each frame. A frame cut short at the end of the
    // file makes read fail and is left out; an empty file gives peaks of 0.
    while (in.read(reinterpret_cast<char*>(frame.data()), frame_bytes)) {
        for (std::size_t c = 0; c < frame.size(); ++c) {
            peaks[c] = std::max(peaks[c], std::fabs(frame[c]));
        }
    }
    return peaks;
}

}  // namespace kestrava::test
