// Pure builders for the player's decoding: the picture size it decodes at, where
// a run starts (cut skip and end-of-file fallback), and the FFmpeg argument lists
// of the picture, the sound and the waveform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "player/edit_ranges.h"

namespace kestrava {

// The decoded picture: at most 1280 wide and 4096 high, height even and >= 2.
struct DecodeSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool operator==(const DecodeSize&) const = default;
};
// `width` is never 0.
DecodeSize decode_size(std::uint64_t width, std::uint64_t height);

// Where a new run starts: the position after the cut skip (the frames' base
// time), the fallback state afterwards and the seek point as text ("12.500").
struct RunStart {
    double position = 0.0;
    std::uint8_t step = 0;
    std::string start_text;
    bool operator==(const RunStart&) const = default;
};
RunStart plan_run(double position, std::uint8_t step, bool playing, double duration,
                  std::span<const EditRange> cuts);

// Seconds with exactly three decimals.
std::string start_text(double seconds);
// Decoded frames per second of media time at a speed: 30 / max(speed, 1).
double picture_fps(double speed);
// A double in its shortest form that reads back the same (30, 7.5, 3.75).
std::string shortest_number(double value);

struct PictureCommand {
    std::string start_text;
    std::filesystem::path file;  // absolute
    std::uint64_t probe_height = 0;
    DecodeSize size;
    double speed = 1.0;
    bool playing = false;  // false: one frame
};
std::vector<std::string> picture_args(const PictureCommand& command);

struct SoundCommand {
    std::string start_text;
    std::filesystem::path file;  // absolute
    bool split_tracks = false;
    float volume_game = 1.0f;
    float volume_voice = 1.0f;
    double speed = 1.0;
    std::uint32_t rate = 48000;  // the output's rate
};
std::vector<std::string> sound_args(const SoundCommand& command);

std::vector<std::string> waveform_args(const std::filesystem::path& file);

}  // namespace kestrava
