// The player's side of bench/player_memory.sh: plays a long file with the Player the
// way the page does (advance every pass, each frame uploaded into the texture of a
// hidden GL window), the first half of the run at 1x and the second at 8x, seeking
// to a new place every 20 s, and watches this process's resident memory.
//   player_memory_probe --ffmpeg PATH --file PATH [--minutes M]
// Prints "key value" lines: the resident set at the first frame, the peak after it,
// the largest resident set of the 20 s before the checkpoint (minute 2, or a fifth of
// a shorter run) and of the last 20 s, in bytes, and the design's bound on what
// playing may hold.
#include <fmt/format.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "player/media_probe.h"
#include "player/player.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The sound side's queue: half a second of stereo float at the bench sink's rate.
constexpr std::uint64_t kSinkRate = 48000;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::uint64_t status_bytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10) * 1024;
        }
    }
    return 0;
}

// Starts the peak (VmHWM) again from the current resident set.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One pass of the page: take what is due, upload it, and say when the next is due.
Clock::duration pass(kestrava::Player& player, std::uint64_t& shown) {
    kestrava::PlaybackTick tick = player.advance(Clock::now());
    if (tick.frame) {
        player.show_frame(std::move(*tick.frame));
        ++shown;
    }
    const auto next = tick.next_pass.value_or(std::chrono::nanoseconds(30ms));
    return std::clamp<Clock::duration>(next, 1ms, 30ms);
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path ffmpeg;
    std::filesystem::path file;
    double minutes = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view key = argv[i];
        if (key == "--ffmpeg") ffmpeg = argv[i + 1];
        if (key == "--file") file = argv[i + 1];
        if (key == "--minutes") minutes = std::strtod(argv[i + 1], nullptr);
    }
    if (ffmpeg.empty() || file.empty() || !(minutes > 0)) {
        std::puts("not measured (run by bench/player_memory.sh)");
        return 0;
    }
    const std::optional<kestrava::ProbeInfo> probe = kestrava::probe_media(ffmpeg, file);
    if (!probe || probe->duration < 600) {
        std::fprintf(stderr, "no probe of %s, or shorter than 10 minutes\n", file.c_str());
        return 1;
    }
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* window = glfwCreateWindow(64, 64, "kestrava-memory-probe", nullptr, nullptr);
    if (window == nullptr) return 1;
    glfwMakeContextCurrent(window);

    std::uint64_t shown = 0;
    std::uint64_t seeks = 0;
    std::uint64_t resumed = 0;  // plays started again after the file's end
    std::uint64_t checkpoint_rss = 0;
    std::uint64_t end_rss = 0;
    {
        kestrava::Player player(ffmpeg, file, *probe);
        const auto first_limit = Clock::now() + 30s;
        while (player.texture() == nullptr && Clock::now() < first_limit) {
            std::this_thread::sleep_for(pass(player, shown));
        }
        if (player.texture() == nullptr) {
            std::fprintf(stderr, "no first frame\n");
            return 1;
        }
        const std::uint64_t first_rss = status_bytes("VmRSS");
        reset_peak();

        const auto run = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(minutes * 60));
        const auto checkpoint = minutes >= 3 ? Clock::duration(2min) : run / 5;
        const auto start = Clock::now();
        auto next_seek = start + 20s;
        auto next_sample = start;
        bool fast = false;
        // Seek points spread over the file, leaving room for 20 s at 8x before its end.
        std::uint64_t lcg = 12345;
        const double room = std::max(0.0, player.probe.duration - 200.0);
        player.toggle_playback();
        for (auto now = Clock::now(); now - start < run; now = Clock::now()) {
            if (!fast && now - start >= run / 2) {
                player.set_speed(8.0);
                fast = true;
            }
            if (now >= next_seek) {
                lcg = lcg * 6364136223846793005ULL + 1442695040888963407ULL;
                player.seek(static_cast<double>(lcg >> 11) / 9007199254740992.0 * room);
                ++seeks;
                next_seek += 20s;
            }
            if (now >= next_sample) {
                // Up to seven frames are in flight at any moment, so each point of the
                // comparison is the largest resident set of the seek period before it.
                const auto elapsed = now - start;
                const std::uint64_t rss = status_bytes("VmRSS");
                if (elapsed >= checkpoint - 20s && elapsed < checkpoint) {
                    checkpoint_rss = std::max(checkpoint_rss, rss);
                }
                if (elapsed >= run - 20s) end_rss = std::max(end_rss, rss);
                next_sample = now + 250ms;
            }
            if (!player.is_playing() && !player.has_run()) {
                player.toggle_playback();
                ++resumed;
            }
            glfwPollEvents();
            std::this_thread::sleep_for(pass(player, shown));
        }
        const std::uint64_t frame_bytes = player.scale_w * player.scale_h * 4;
        const auto peak_entries = static_cast<std::uint64_t>(player.probe.duration * 20 + 1);
        fmt::print("first_frame_rss {}\n", first_rss);
        fmt::print("peak_rss {}\n", status_bytes("VmHWM"));
        fmt::print("checkpoint_rss {}\n", checkpoint_rss);
        fmt::print("end_rss {}\n", end_rss);
        fmt::print("bound {}\n", 7 * frame_bytes + kSinkRate / 2 * 2 * 4 + peak_entries * 4);
        fmt::print("checkpoint_minutes {:.2f}\n",
                   std::chrono::duration<double>(checkpoint).count() / 60);
        fmt::print("frames {}\nseeks {}\nresumed {}\n", shown, seeks, resumed);
        std::size_t entries = 0;
        player.waveform.read([&](std::span<const float> levels) { entries = levels.size(); });
        fmt::print("waveform_entries {}\nwaveform_done {}\n", entries, player.waveform.done());
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
