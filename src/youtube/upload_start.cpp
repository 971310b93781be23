/*
 * Starts an upload from what YouTubeState has published process-wide, without touching the state
 * object itself. The finished job goes into engine_upload_queue, from which YouTubeState::pump
 * moves it to the window's list.
 */
#include "youtube/upload_start.h"

#include "notify/notify.h"
#include "youtube/process_wide.h"
#include "youtube/upload_jobs.h"

namespace kestrava {

void start_upload_from_engine(const std::filesystem::path& path, const std::string& title) {
    std::optional<Account> account = current_account.get();
    if (!account) {
        show_toast(ToastKind::Warning,
                   "YouTube не подключён\nПодключите канал на странице «Облако»");
        return;
    }
    // YouTubeState::load publishes the list only when it is not damaged, so a missing value is
    // taken as damage here.
    const std::optional<PublishedUploaded> published = published_uploaded();
    const std::optional<YouTubeService> service = published_youtube_service();
    if (!published || !service) {
        show_toast(ToastKind::Warning,
                   "Загрузка не начата\nСписок загруженных роликов повреждён — подробности на "
                   "странице «Облако»");
        return;
    }
    show_toast(ToastKind::Info, "Загружаю на YouTube\nХод загрузки — в окне программы");
    // The lock is held while the worker starts, so pump finds the queue either without the job or
    // with it complete.
    auto queue = engine_upload_queue.lock();
    queue->push_back(spawn_upload(UploadStart{*service, std::move(*account), path, title,
                                              published->list, published->path, true}));
}

}  // namespace kestrava
