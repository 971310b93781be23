/*
 * Runs the source picker inside a drawn pass. Opening builds it from the freshly listed monitors
 * and the working settings. Each later pass draws it, applies a choice to those settings and
 * leaves the consequences in the pass and the application object.
 */
#include "main/picker_step.h"

#include "engine/engine_queries.h"
#include "main/app.h"
#include "main/frame_pass.h"
#include "main/pass_input.h"
#include "sources/source_picker_window.h"

namespace kestrava {

void open_picker(App& app, const FramePass& pass) {
    // Dropped first so that the old picker is gone before the new one is built.
    app.source_picker.reset();
    refresh_monitors(*app.engine);
    app.source_picker.emplace(
        open_source_picker(app.engine->ffmpeg, monitors(*app.engine), pass.working.window_exe));
}

void source_picker_step(App& app, FramePass& pass) {
    if (!app.source_picker) return;
    // The schedule forgets its deadline as each pass begins, so an open picker has to ask again
    // every time.
    app.schedule->request_pass_within(kPickerPassPeriod);
    const std::vector<Monitor> screens = monitors_refreshed(*app.engine);
    const PickerOutcome outcome =
        source_picker_window(*app.source_picker, pass.working, screens, escape_or_repeat_pressed());
    if (outcome.choice) {
        const SourceChoiceOutcome applied = apply_source_choice(
            *outcome.choice, pass.working, pass.snapshot, pass.running.has_value());
        if (applied.open_settings) app.settings_page = 1;
        // Combined with the old value so that a restart already noted in this pass is not lost.
        pass.restart_after = pass.restart_after || applied.restart_after;
        if (applied.relist_windows) app.windows = list_windows(false);
    }
    if (outcome.close) app.source_picker.reset();
}

}  // namespace kestrava
