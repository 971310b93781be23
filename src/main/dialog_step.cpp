#include "main/dialog_step.h"

#include <chrono>

#include "main/app.h"
#include "main/dialog_card.h"
#include "main/frame_pass.h"
#include "main/pass_input.h"
#include "platform/trash.h"
#include "theme/overlay.h"

namespace kestrava {

namespace {

constexpr std::chrono::milliseconds kBusyPassPeriod{200};

// Moves the dialog's file to the trash. True when the dialog is done: the file went;
// otherwise the dialog stays with its failure shown.
bool move_dialog_file(App& app, Dialog::MoveToRecycleBin& move) {
    const std::filesystem::path path = move.path;
    if (move_to_recycle_bin({path}).empty()) {
        move.failed = true;
        return false;
    }
    app.forget_removed_files({path});
    if (app.pending_open && app.pending_open->path == path) app.pending_open.reset();
    return true;
}

// The confirmed dialog's action; true when it closes the dialog.
bool carry_out(App& app, Dialog& dialog) {
    if (auto* offer = std::get_if<Dialog::UpdateOffer>(&dialog)) {
        app.accept_update(offer->info);
        return false;  // it shows the download; the logic closes it when that is done
    }
    if (auto* move = std::get_if<Dialog::MoveToRecycleBin>(&dialog)) {
        return move_dialog_file(app, *move);
    }
    // The uploads, renames and the tab's removal have no action yet.
    return true;
}

}  // namespace

void dialog_step(App& app, FramePass&) {
    if (!app.dialog) return;
    // Only a deletion from YouTube can be busy, and YouTube is not linked yet.
    const bool busy = false;
    bool cancel = modal_backdrop() || escape_or_repeat_pressed();
    DialogInputs inputs;
    if (app.update_job) inputs.progress = app.update_job->progress->load();
    inputs.update_error = app.update_error;
    inputs.busy = busy;
    const DialogAnswer answer = dialog_card(*app.dialog, inputs);
    if (answer.dismiss) cancel = true;
    if (busy) {
        app.schedule->request_pass_within(kBusyPassPeriod);
    } else if (answer.confirm && carry_out(app, *app.dialog)) {
        cancel = true;
    }
    if (cancel) app.dialog.reset();
}

void App::accept_update(const UpdateInfo& info) {
    UpdateJob job = new_job_slot();
    start_update_download(info, job, update_download);
    update_job = std::move(job);
    update_error.clear();
}

}  // namespace kestrava
