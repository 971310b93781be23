// An engine for save tests: real FFmpeg (or a stand-in), a fake live capture over a
// synthetic ring, and waits for the save threads.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "engine/engine.h"

namespace kestrava::test {

// An engine with default settings but for out_dir, window_exe "Game.exe", fps 30,
// buffer_secs and no sound; FFmpeg and the wall clock as given.
std::shared_ptr<Engine> make_save_engine(const std::filesystem::path& data,
                                         std::optional<std::filesystem::path> ffmpeg,
                                         const std::filesystem::path& out_dir,
                                         std::uint32_t buffer_secs,
                                         std::function<FileTime()> wall = file_time_now);

// Installs a live capture (no process) over `ring`, started at `start`.
void set_live_capture(Engine& engine, const std::filesystem::path& ring, FileTime start);

// Waits (up to 60 s) until no save is in flight and no recording is held.
bool wait_idle(const Engine& engine);

}  // namespace kestrava::test
