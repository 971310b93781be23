// The player demo's command line: the file, how it starts (paused or playing,
// position, speed, ranges, volumes), how long it runs, where it logs, and the
// timed actions that scripts use to act on a playing file.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrava {

// Something done to the player a given time after the file was opened.
struct DemoAction {
    enum class Kind {
        Seek,     // seek(a)
        Cut,      // add_range(cut, a, b)
        Toggle,   // toggle_playback()
        Release,  // release_file()
        Close,    // the Player is dropped; the window stays
    };
    double at = 0.0;  // seconds after the open
    Kind kind = Kind::Seek;
    double a = 0.0;
    double b = 0.0;

    bool operator==(const DemoAction&) const = default;
};

struct DemoOptions {
    std::filesystem::path file;
    bool play = false;
    std::optional<double> seek;
    std::optional<double> speed;
    std::vector<std::pair<double, double>> cuts;
    std::vector<std::pair<double, double>> mutes;
    std::optional<std::pair<float, float>> volumes;  // game, voice
    std::optional<float> master;
    bool master_muted = false;
    std::optional<double> quit_after;  // seconds after the open
    std::filesystem::path log;         // empty: no log
    std::vector<DemoAction> actions;   // in the order given

    bool operator==(const DemoOptions&) const = default;
};

// Reads the arguments after the program name:
//   FILE [--play] [--seek T] [--speed S] [--cut A:B]... [--mute A:B]...
//   [--volumes G:V] [--master V|mute] [--quit-after S] [--log F]
//   [--seek-at T X]... [--cut-at T A:B]... [--toggle-at T]... [--release-at T]
//   [--close-at T]
// Numbers are read the same whatever the locale; they must be finite.
std::expected<DemoOptions, std::string> parse_demo_args(std::span<const std::string_view> args);

}  // namespace kestrava
