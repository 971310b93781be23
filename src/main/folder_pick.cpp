/*
 * Runs one folder chooser at a time and passes its answer to the settings through a slot guarded
 * by a mutex. Starting marks the slot open, the chooser's callback closes it and leaves the
 * answer, and a later pass takes that answer out and applies it to the working settings.
 */
#include "main/folder_pick.h"

#include "main/app.h"
#include "main/repaint_schedule.h"
#include "notify/notify.h"
#include "platform/disk_facts.h"
#include "platform/folder_dialog.h"

namespace kestrava {

void start_folder_pick(App& app, const std::string& out_dir) {
    // The callback keeps its own share of the slot, so the slot lives as long as either side needs
    // it.
    const std::shared_ptr<FolderPickSlot> slot = app.folder_pick;
    {
        std::lock_guard lock(slot->mutex);
        if (slot->open) return;
        slot->open = true;
    }
    RepaintSchedule* schedule = app.schedule;
    FolderDialogRequest request{"Папка для повторов, нарезок и записей", out_dir};
    const bool shown = pick_folder(std::move(request),
                                   [slot, schedule](std::optional<std::filesystem::path> folder) {
                                       {
                                           std::lock_guard lock(slot->mutex);
                                           slot->open = false;
                                           slot->answer = FolderPick{true, std::move(folder)};
                                       }
                                       // Requested after the answer is stored and the lock
                                       // released, so the pass finds the answer.
                                       schedule->request_pass_now();
                                   });
    if (!shown) {
        std::lock_guard lock(slot->mutex);
        slot->open = false;
        slot->answer = FolderPick{false, std::nullopt};
    }
}

bool folder_pick_open(const App& app) {
    std::lock_guard lock(app.folder_pick->mutex);
    return app.folder_pick->open;
}

void take_folder_pick(App& app, Settings& working) {
    std::optional<FolderPick> answer;
    {
        std::lock_guard lock(app.folder_pick->mutex);
        // The exchange empties the slot, so an answer is applied once; the drive check below then
        // runs without the lock.
        answer = std::exchange(app.folder_pick->answer, std::nullopt);
    }
    if (!answer) return;
    const bool network = answer->folder && is_network_drive(answer->folder->native());
    FolderPickDecision decision = decide_folder_pick(*answer, network);
    if (decision.out_dir) working.out_dir = std::move(*decision.out_dir);
    if (decision.warning) show_toast(ToastKind::Warning, std::move(*decision.warning));
}

}  // namespace kestrava
