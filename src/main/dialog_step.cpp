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
    if (const auto* rename = std::get_if<Dialog::RenameOnYoutube>(&dialog)) {
        app.youtube.rename_cloud_video(rename->id, rename->title);
    }
    // Deleting needs the permission to manage the channel's videos; without it the
    // dialog offered the cloud settings, where the channel is linked again.
    const bool may_delete = app.youtube.account && account_can_manage(*app.youtube.account);
    if (const auto* remove = std::get_if<Dialog::DeleteCloudVideo>(&dialog)) {
        if (!may_delete) {
            app.settings_page = kCloudSettingsPage;
        } else {
            app.youtube.delete_cloud_video(remove->id);
        }
    }
    if (const auto* remove = std::get_if<Dialog::DeleteFromYoutube>(&dialog)) {
        if (!may_delete) {
            app.settings_page = kCloudSettingsPage;
            return true;
        }
        app.youtube.delete_file_upload(remove->path);
        return false;  // it shows itself busy and closes once the upload is gone
    }
    return true;
}

}  // namespace

void dialog_step(App& app, FramePass&) {
    if (!app.dialog) return;
    // Only removing a file's upload can be busy; once it ended, or the file is no
    // longer uploaded, the dialog closes by itself.
    const auto* file_upload = std::get_if<Dialog::DeleteFromYoutube>(&*app.dialog);
    const bool busy = file_upload && app.youtube.is_deleting_file(file_upload->path);
    if (file_upload && !busy && !app.youtube.watch_link_for_file(file_upload->path)) {
        app.dialog.reset();
        return;
    }
    bool cancel = modal_backdrop() || escape_or_repeat_pressed();
    DialogInputs inputs;
    if (app.update_job) inputs.progress = app.update_job->progress->load();
    inputs.update_error = app.update_error;
    inputs.busy = busy;
    inputs.account = dialog_account(app.youtube);
    inputs.youtube_error = app.youtube.error_text;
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
