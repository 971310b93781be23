// The sound side of a playing run, off the window's thread: one thread opens the
// output on the default sink (which gives the rate), starts the sound FFmpeg at
// that rate and moves its samples into the run's buffer, from which the output's
// fill callback plays them in step with the media clock. Every failure leaves
// the run silent.
#pragma once

#include <filesystem>
#include <memory>

#include "player/playback.h"

namespace kestrava {

// Starts the sound thread of a run. It registers its FFmpeg and its output in
// `shared` (or ends them itself once `stop` is set) and ends with the run. A
// thread that cannot be created leaves the run silent.
void start_sound_run(const std::filesystem::path& ffmpeg, SoundStart start,
                     std::shared_ptr<RunShared> shared);

}  // namespace kestrava
