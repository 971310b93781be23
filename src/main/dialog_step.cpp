#include "main/dialog_step.h"

#include <chrono>
#include <optional>

#include "main/app.h"
#include "main/dialog_card.h"
#include "main/frame_pass.h"
#include "main/library_actions.h"
#include "main/pass_input.h"
#include "theme/overlay.h"
#include "youtube/account.h"

namespace kestrava {

namespace {

constexpr std::chrono::milliseconds kBusyPassPeriod{200};
constexpr std::uint8_t kCloudSettingsPage = 5;

std::optional<DialogAccount> dialog_account(const YouTubeState& youtube) {
    if (!youtube.account) return std::nullopt;
    return DialogAccount{youtube.account->channel, youtube.account->privacy,
                         account_can_manage(*youtube.account)};
}

// The confirmed dialog's action; true when it closes the dialog.
bool carry_out(App& app, Dialog& dialog) {
    if (auto* offer = std::get_if<Dialog::UpdateOffer>(&dialog)) {
        app.accept_update(offer->info);
        return false;  // it shows the download; the logic closes it when that is done
    }
    if (auto* move = std::get_if<Dialog::MoveToRecycleBin>(&dialog)) {
        return confirm_move_to_recycle_bin(app, *move);
    }
    if (const auto* rename = std::get_if<Dialog::Rename>(&dialog)) confirm_rename(app, *rename);
    if (const auto* all = std::get_if<Dialog::DeleteAll>(&dialog)) confirm_delete_all(app, *all);
    if (const auto* upload = std::get_if<Dialog::ConfirmUpload>(&dialog)) {
        if (!app.youtube.account) {
            app.settings_page = kCloudSettingsPage;  // linking the channel comes first
        } else {
            app.youtube.start_upload(upload->path, upload->title);
        }
    }
    // The cloud list's actions and removing an upload come with the cloud pages.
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
    inputs.account = dialog_account(app.youtube);
    inputs.tab_counts = [&app](std::uint64_t tab) { return library_tab_counts(app, tab); };
    const DialogAnswer answer = dialog_card(*app.dialog, inputs);
    if (answer.privacy_choice) app.youtube.set_privacy(*answer.privacy_choice);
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
