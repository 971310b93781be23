// Media files of the player tests, made once per build folder with FFmpeg's lavfi
// sources, and FFmpeg runs of a built argument list that count its output bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace kestrava::test {

// The file `name` in the build folder's player fixtures; made the first time by
// FFmpeg with `args` (inputs and encoder options; the output path is added).
// Parallel tests may ask at once: each writes its own copy and renames it.
std::filesystem::path player_fixture(std::string_view name, const std::vector<std::string>& args);

// 3 s in Matroska, named "a b.mkv": 64×36 h264 at 30 fps and three 16-bit
// 48 kHz sound tracks, all sines: track 0 stereo 440 Hz at 0.1, track 1 stereo
// 660 Hz at 0.5, track 2 mono 880 Hz at 0.9 (peak amplitudes).
std::filesystem::path three_track_file();

struct CountedRun {
    ExitStatus status;
    std::uint64_t bytes = 0;
};
// Runs FFmpeg with `args` as the player does (input and error output closed,
// output on a pipe) and counts the output; fails the test after a minute.
CountedRun run_counting(const std::vector<std::string>& args);

}  // namespace kestrava::test
