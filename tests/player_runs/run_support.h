// Helpers of the decoding-run tests: FFmpeg from PATH, small media files made
// once with lavfi into the build folder, this process's FFmpeg children and
// threads as /proc shows them, and polling with a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "player/media_fixtures.h"
#include "player/playback_commands.h"

namespace kestrava::test {

std::filesystem::path ffmpeg_on_path();

// 160×90 testsrc2 at 30 fps for `seconds`, with a 1 kHz sine as its sound.
std::filesystem::path tone_video(int seconds);

// The picture command of a test file decoded at its own size.
PictureCommand picture_of(const std::filesystem::path& file, std::string start, bool playing,
                          double speed = 1.0, DecodeSize size = {160, 90});

// Pids of FFmpeg processes whose parent is this process, zombies included.
std::vector<pid_t> ffmpeg_children();
// Threads of this process.
std::size_t thread_count();

// Polls `done` every 10 ms until it holds or `limit` passed; its last answer.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace kestrava::test
