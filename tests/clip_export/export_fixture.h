// Media made once per test run for the clip export tests: a video whose frames show
// their own numbers as 16 blocks in the top rows, with three, one or no sound
// tracks; and the readers that look at an exported clip with FFmpeg.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestrava::test {

enum class FixtureSound { ThreeTracks, OneTrack, None };

// A 640×360, 30 fps video of `seconds`, made in the scratch folder the first time
// it is asked for and shared by later tests (of this and other test processes).
// Three tracks: mix and game 440 Hz stereo, voice 880 Hz mono; one track: 440 Hz stereo.
std::filesystem::path numbered_video(FixtureSound sound, int seconds = 20);

// The frame numbers of a video, read from the blocks of row 20, in order.
std::vector<int> frame_numbers(const std::filesystem::path& video);

// ffprobe's streams and format of a file as JSON.
nlohmann::json probe_json(const std::filesystem::path& video);

// The largest absolute sample of one audio track between two times (seconds), in dBFS.
double peak_dbfs(const std::filesystem::path& video, int track, double from, double to);

}  // namespace kestrava::test
