// A clip save that outlives its player page: the thread body that waits for the
// export's result and reports it by toast or in the status line, and its start.
#pragma once

#include <future>
#include <memory>

#include "engine/engine.h"
#include "player/clip_export.h"

namespace kestrava {

// Waits for the one result; a success shows the "Нарезка сохранена" toast, an error
// (or a channel broken without a result: "сохранение прервалось") goes to the status
// line with the failure tone and an error toast. Then sets library_changed. The
// running-export count is the export's own business and is not touched here.
void finish_save_in_background(std::shared_ptr<Engine> engine, std::future<ExportResult> receiver);

// Runs finish_save_in_background on a detached thread and returns at once; the
// export itself goes on untouched.
void hand_over_clip_save(std::shared_ptr<Engine> engine, std::future<ExportResult> receiver);

}  // namespace kestrava
