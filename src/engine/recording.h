// The ordinary recording: any length, started and stopped by the user, riding on the
// running capture. A thread copies each finished ring segment into a work folder
// under <out_dir>/.cache/record before the ring overwrites it; at the stop the pieces
// are joined into <out_dir>/Recordings/<month>/record_<stamp>.mp4. A capture restart
// hands the recording over to the new ring; a work folder left behind is recovered at
// the next start.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "engine/replay_save.h"
#include "engine/settings.h"
#include "platform/file_time.h"

namespace kestrava {

// How far after the stop request a recording ends.
inline constexpr FileTime kRecordingEndMargin = 4'000'000;  // 0.4 s

// What the recording thread works with; it owns all of it.
struct RecordingInputs {
    std::filesystem::path ring;  // the ring of the capture live at the start
    Settings settings;           // that capture's settings
    std::filesystem::path work;  // the work folder
    std::string stamp;           // local start time, names the file
    std::string app;             // the game, as shown
    std::shared_ptr<Engine> engine;
    std::shared_ptr<StopCell> stop;
    FileTime ring_start = 0;  // that capture's start
    FileTime start = 0;       // the recording's start
};

// The work folder of a recording started at `now`: <out_dir>/.cache/record/<stamp>_<ms>.
std::filesystem::path recording_work_folder(const std::filesystem::path& cache,
                                            const std::string& stamp, FileTime now);

// Starts a recording when none exists; otherwise asks the running one to stop (or
// warns that the previous one is still being saved).
void toggle_recording(const std::shared_ptr<Engine>& engine);

// Thread body for the hotkey: toggle_recording with a handle of its own.
void toggle_recording_thread(std::shared_ptr<Engine> engine);

// Starts a recording from `start`. An empty message: no tone and no toast (a
// hand-over).
void start_recording(const std::shared_ptr<Engine>& engine, FileTime start,
                     const std::string& message);

// The copy passes and the join; handed_over tells whether the recording went on on a
// new ring.
std::expected<SavedFile, std::string> run_recording(RecordingInputs& inputs, bool& handed_over);

// Thread body: run_recording, the work folder, the report, the release.
void recording_thread(RecordingInputs inputs);

// Seconds recorded so far (up to the requested end once a stop was asked); none
// without a recording.
std::optional<double> recording_elapsed(const Engine& engine);

}  // namespace kestrava
