// The player's side of bench/player_seek.sh: opens a file with the Player and
//   - restarts it paused at each position, timing restart_playback(false) until the
//     frame is in the run's channel;
//   - restarts it playing at each position, timing how long the media clock stays
//     held (until the run's clock starts) while the page's passes run.
//   player_seek_probe --ffmpeg PATH --file PATH --positions P1,P2,...
// Prints "argv" and the picture decoder's arguments (tab-separated, the seek point
// as {pos}) for the hand-run floor, then one line per measurement:
//   "seek <position> <ms>", "held <position> <ms>".
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "player/media_probe.h"
#include "player/playback_commands.h"
#include "player/player.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLimit = std::chrono::seconds(30);

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Waits for the frame of a paused run; false when the run is missing or ends without one.
bool wait_for_frame(kestrava::Player& player) {
    const auto end = Clock::now() + kLimit;
    while (player.playback && Clock::now() < end) {
        kestrava::Received received = player.playback->frames.try_receive();
        if (received.frame) return true;
        if (received.closed) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

// Runs the page's passes (frames dropped) until the run's clock starts.
bool wait_for_clock(kestrava::Player& player) {
    const auto end = Clock::now() + kLimit;
    while (player.playback && Clock::now() < end) {
        (void)player.advance(Clock::now());
        if (player.playback && player.playback->clock_started()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::vector<double> parse_positions(std::string_view text) {
    std::vector<double> out;
    std::stringstream stream{std::string(text)};
    std::string item;
    while (std::getline(stream, item, ',')) out.push_back(std::strtod(item.c_str(), nullptr));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path ffmpeg;
    std::filesystem::path file;
    std::vector<double> positions;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view key = argv[i];
        if (key == "--ffmpeg") ffmpeg = argv[i + 1];
        if (key == "--file") file = argv[i + 1];
        if (key == "--positions") positions = parse_positions(argv[i + 1]);
    }
    if (ffmpeg.empty() || file.empty() || positions.empty()) {
        std::puts("not measured (run by bench/player_seek.sh)");
        return 0;
    }
    const std::optional<kestrava::ProbeInfo> probe = kestrava::probe_media(ffmpeg, file);
    if (!probe) {
        std::fprintf(stderr, "no probe of %s\n", file.c_str());
        return 1;
    }
    kestrava::Player player(ffmpeg, file, *probe);
    if (!wait_for_frame(player)) {
        std::fprintf(stderr, "no first frame\n");
        return 1;
    }

    const kestrava::PictureCommand command{.start_text = "{pos}",
                                           .file = player.file,
                                           .probe_height = player.probe.height,
                                           .size = {player.scale_w, player.scale_h},
                                           .speed = 1.0,
                                           .playing = false};
    std::string line = "argv";
    for (const std::string& arg : kestrava::picture_args(command)) line += "\t" + arg;
    std::puts(line.c_str());

    for (const double position : positions) {
        player.position = position;
        const auto start = Clock::now();
        player.restart_playback(false);
        if (!wait_for_frame(player)) {
            std::fprintf(stderr, "no frame at %.3f\n", position);
            return 1;
        }
        fmt::print("seek {:.3f} {:.1f}\n", position, ms_since(start));
    }
    for (const double position : positions) {
        player.position = position;
        const auto start = Clock::now();
        player.restart_playback(true);
        const bool started = wait_for_clock(player);
        const double held = ms_since(start);
        if (!started) {
            std::fprintf(stderr, "the clock did not start at %.3f\n", position);
            return 1;
        }
        fmt::print("held {:.3f} {:.1f}\n", position, held);
        player.toggle_playback();
    }
    std::fflush(stdout);
    return 0;
}
