// Replays: the last stretch of the capture's ring saved as an MP4, never repeating
// what an earlier replay of the same ring covered. request_replay_save returns at
// once; the save runs on a thread of its own and reports by tone, toast and status.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/settings.h"
#include "platform/file_time.h"

namespace kestrava {

// What one save works from, taken under the engine's locks.
struct ReplaySnapshot {
    std::filesystem::path ring;
    Settings settings;     // of the capture that wrote the ring (out_dir: the one in force)
    std::string app_name;  // the game of that capture, as shown
    std::shared_ptr<Engine> engine;
    FileTime capture_start = 0;
    FileTime prev_mark = 0;  // the last-save mark before this request
    FileTime end = 0;        // the replay's end
    bool upload = false;
};

// How long after the request a live replay ends.
inline constexpr FileTime kReplayEndMargin = 4'000'000;  // 0.4 s

// Marks the end, moves the ring's last-save mark and starts the save thread; with
// neither a live capture nor a stopped ring, refuses with a warning.
void request_replay_save(const std::shared_ptr<Engine>& engine, bool upload);

struct SavedFile {
    std::filesystem::path path;
    double seconds = 0.0;
};

// Joins the span (max(end - buffer_secs, prev_mark), end] of the ring into
// <out_dir>/Replays/<month>/replay_<stamp>.mp4; waits up to 4 s for the ring to pass
// the end when the end is less than 2 s ago.
std::expected<SavedFile, std::string> save_replay(Engine& engine, const std::filesystem::path& ring,
                                                  const Settings& settings, FileTime capture_start,
                                                  FileTime prev_mark, FileTime end);

// The save thread's body: save, then report; a failure gives the span back.
void replay_save_thread(ReplaySnapshot snapshot);

}  // namespace kestrava
