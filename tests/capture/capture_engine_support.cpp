/*
 * Gives capture tests an engine with replaceable parts and a way to see what it leaves behind. A
 * test picks settings, a real or scripted FFmpeg and, if it likes, clocks it moves by hand, and
 * make_engine joins them. The other half looks from outside: it reads /proc for live processes and
 * their arguments, and lists the ring folders on disk. Those lookups keep no state, so each answer
 * is a snapshot that may be stale at once.
 */
#include "capture_engine_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "support/scratch.h"

namespace kestrava::test {

namespace fs = std::filesystem;

// A DISPLAY that is set but empty counts as no display.
bool x11_available() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// The script is completed and made executable under another name, then renamed over the target.
// The rename is atomic, so anyone starting "ffmpeg" meanwhile gets the old script or the whole new
// one.
fs::path write_fake_ffmpeg(const fs::path& folder, std::string_view body) {
    const fs::path target = folder / "ffmpeg";
    const fs::path temp = folder / "ffmpeg.new";
    write_bytes(temp, "#!/bin/sh\n" + std::string(body) + "\n");
    EXPECT_EQ(::chmod(temp.c_str(), 0755), 0);
    fs::rename(temp, target);
    return target;
}

fs::path real_ffmpeg() { return "/usr/bin/ffmpeg"; }

Settings video_only_settings(const fs::path& out_dir) {
    Settings s;
    s.out_dir = out_dir.string();
    s.codec = "libx264";
    s.fps = 30;
    s.height = 0;
    s.buffer_secs = 30;
    s.system_audio = false;
    s.mic_mode = MicMode::Off;
    s.sounds = true;
    s.toasts = true;
    return s;
}

EngineClocks ManualClocks::clocks() const {
    EngineClocks c;
    // The closures capture the pointers, not this object, so a later advance() shows up in an
    // engine that already holds them.
    c.wall = [wall = wall] { return wall->load(); };
    c.monotonic = [mono = mono_ns] { return MonoTime(std::chrono::nanoseconds(mono->load())); };
    return c;
}

// Moves both clocks by the same span, each in its own unit: 3 s adds 3,000,000,000 to the
// monotonic one. These are two separate updates, so a reader in between can see just the first.
void ManualClocks::advance(std::chrono::seconds by) const {
    *wall += by.count() * kFileTimeTicksPerSecond;
    *mono_ns += std::chrono::nanoseconds(by).count();
}

std::shared_ptr<Engine> make_engine(const fs::path& config, std::optional<fs::path> ffmpeg,
                                    const Settings& settings, EngineClocks clocks,
                                    EngineProbes probes) {
    return std::make_shared<Engine>(config, std::move(ffmpeg), LoadedSettings{settings, false},
                                    std::move(clocks), std::move(probes));
}

namespace {

// A process that is gone gives an empty string, the same as one without arguments.
std::string read_cmdline(pid_t pid) {
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / "cmdline", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each argument ends in a zero byte: "ffmpeg\0-y\0" gives two entries with no empty one at the
// end, while an empty argument in the middle is kept.
std::vector<std::string> split_cmdline(const std::string& bytes) {
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\0', start);
        args.push_back(bytes.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return args;
}

}  // namespace

std::vector<std::string> process_args(pid_t pid) {
    // The spawner gets the pid back as soon as the child's new image replaces the old one,
    // which is a moment before the kernel records where the new arguments lie: a live
    // process then shows an empty command line. Look again until it has one.
    std::string bytes = read_cmdline(pid);
    // At most 300 looks 10 ms apart, about 3 s. A process that ends or becomes a zombie stops the
    // wait early.
    for (int i = 0; i < 300 && bytes.empty() && process_running(pid); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bytes = read_cmdline(pid);
    }
    return split_cmdline(bytes);
}

bool process_running(pid_t pid) {
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / "stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    // The name in parentheses may itself hold spaces or ")", so the search is from the end: in "12
    // (a) b) S 1" the state is the S two places after the last one.
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
    const char state = stat[paren + 2];
    // A killed child that nobody has waited for yet is a zombie and counts as not running.
    return state != 'Z' && state != 'X';
}

std::vector<pid_t> processes_naming(std::string_view needle) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        pid_t pid = 0;
        const auto [ptr, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // Only names that are digits to the end are processes; "self" fails to parse and "12a"
        // stops too early.
        if (err != std::errc() || ptr != name.data() + name.size()) continue;
        if (!process_running(pid)) continue;
        // Kernel threads never have a command line, so no second look here.
        const std::vector<std::string> args = split_cmdline(read_cmdline(pid));
        if (std::any_of(args.begin(), args.end(), [&](const std::string& a) {
                return a.find(needle) != std::string::npos;
            })) {
            found.push_back(pid);
        }
    }
    return found;
}

std::vector<fs::path> ring_folders(const fs::path& out_dir) {
    std::vector<fs::path> rings;
    std::error_code ec;
    for (fs::directory_iterator it(out_dir / ".cache" / "buffer", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_directory()) rings.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes results comparable.
    std::sort(rings.begin(), rings.end());
    return rings;
}

}  // namespace kestrava::test
