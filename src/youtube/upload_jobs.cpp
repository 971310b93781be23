/*
 * Runs each upload on a detached thread and ties it to a job in the list. spawn_upload gives the
 * worker shared pointers to the job's cancel flag, progress and state, so the job can be erased
 * while the worker still runs. The worker transfers the file, records the link, shows a toast when
 * asked to, then publishes Done or Failed and gives back the process-wide counters.
 * YouTubeState::start_upload is the path that first checks the account, running jobs and the list
 * of uploaded files.
 */
#include "youtube/upload_jobs.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include "notify/notify.h"
#include "youtube/api.h"
#include "youtube/reconcile.h"
#include "youtube/resumable_upload.h"
#include "youtube/upload_counters.h"
#include "youtube/upload_title.h"
#include "youtube/youtube_state.h"

namespace kestrava {

namespace {

// What the worker owns for its whole run.
struct UploadWork {
    UploadStart start;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<Guarded<float>> progress;
    std::shared_ptr<Guarded<UploadState>> state;
};

// Records a successful upload; takes the video back off the channel when the file
// was forgotten meanwhile.
void record_success(const UploadWork& work, const std::string& link) {
    const Account& account = work.start.account;
    // The same choice as owner_mark: the channel id when known, otherwise the title.
    const std::string& channel = account.channel_id.empty() ? account.channel : account.channel_id;
    if (record_upload(*work.start.uploaded, work.start.list_path, work.start.path, link,
                      *work.cancel, channel))
        return;
    // Without the expected prefix no video id can be cut from the link, so no delete request is
    // made.
    if (!link.starts_with(kWatchLinkPrefix)) return;
    const std::string id = link.substr(kWatchLinkPrefix.size());
    if (auto deleted = api_delete_video(work.start.service, account, id); !deleted) {
        report_youtube_problem(
            fmt::format("Ролик {} остался на канале: файл удалили во время загрузки, а убрать "
                        "ролик не удалось ({}). Удалите его в YouTube Studio.",
                        link, deleted.error()),
            "Ролик остался на YouTube");
    }
}

// Recording comes before the return, so the list has been dealt with by the time the caller
// publishes Done.
std::expected<std::string, std::string> run_upload(const UploadWork& work,
                                                   std::atomic<bool>& sent) {
    const UploadSignals signals{*work.progress, *work.cancel, sent};
    auto link = upload_video(work.start.service, work.start.account, work.start.path,
                             work.start.title, signals);
    if (link) record_success(work, *link);
    return link;
}

// Takes the work by value: its shared pointers keep cancel, progress and state alive even after
// the UploadJob is gone.
void upload_thread(UploadWork work) {
    std::atomic<bool> sent{false};
    std::expected<std::string, std::string> outcome;
    // An exception leaving a thread's function ends the whole process, so everything thrown
    // becomes a failed outcome here.
    try {
        outcome = run_upload(work, sent);
    } catch (const std::exception& e) {
        outcome = std::unexpected(std::string(e.what()));
    } catch (...) {
        outcome = std::unexpected(std::string("внутренняя ошибка загрузки"));
    }
    if (work.start.notify) {
        if (outcome) {
            show_toast(ToastKind::Success, "Ролик загружен на YouTube\nСсылка — в галерее");
        } else {
            show_toast(ToastKind::Error,
                       fmt::format("Загрузка на YouTube не удалась\n{}", outcome.error()));
        }
    }
    // The outcome is stored before the counter drops, so whoever sees uploads_in_flight reach zero
    // also finds the final state.
    work.state->set(outcome ? UploadState{UploadPhase::Done, *outcome}
                            : UploadState{UploadPhase::Failed, outcome.error()});
    uploads_in_flight.fetch_sub(1);
    // A flag still up here means this upload is still counted in uploads_awaiting_answer. The
    // exchange lowers it as the count is given back.
    if (sent.exchange(false)) uploads_awaiting_answer.fetch_sub(1);
}

}  // namespace

UploadJob spawn_upload(UploadStart start) {
    UploadJob job;
    // The path is copied and the title cleaned before start is moved into the work.
    job.path = start.path;
    start.title = upload_title(start.title);
    UploadWork work{std::move(start), job.cancel, job.progress, job.state};
    // Counted before the thread starts: a quick worker could otherwise subtract first and take the
    // counter below its true value.
    uploads_in_flight.fetch_add(1);
    try {
        std::thread(upload_thread, std::move(work)).detach();
    } catch (const std::system_error& e) {
        job.state->set(UploadState{UploadPhase::Failed,
                                   fmt::format("Не удалось запустить поток: {}", e.what())});
        uploads_in_flight.fetch_sub(1);
    }
    return job;
}

bool job_links_video(const UploadJob& job, std::string_view video_id) {
    // One snapshot serves both tests, so the phase and the text belong to the same moment.
    const UploadState state = job.read_state();
    return state.phase == UploadPhase::Done && state.text.starts_with(kWatchLinkPrefix) &&
           std::string_view(state.text).substr(kWatchLinkPrefix.size()) == video_id;
}

void drop_finished_upload_jobs(std::vector<UploadJob>& jobs) {
    std::erase_if(jobs, [](const UploadJob& job) { return !job.running(); });
}

void remove_upload_jobs_for_video(std::vector<UploadJob>& jobs, std::string_view video_id) {
    std::erase_if(jobs,
                  [video_id](const UploadJob& job) { return job_links_video(job, video_id); });
}

void YouTubeState::start_upload(const std::filesystem::path& path, const std::string& title) {
    if (!account) return;
    Account copy = clone_account(*account);
    // A second request for a file whose upload is still running is ignored without a message.
    if (is_uploading(path)) return;
    // With an account linked, a listed file without a link is one recorded for another channel. A
    // file recorded for this channel passes and is uploaded again.
    if (is_uploaded(path) && !watch_link_for_file(path)) {
        error_text = "Файл уже загружен на другой канал: подключите тот канал";
        show_toast(ToastKind::Warning,
                   "Файл уже загружен на другой канал\nПодключите тот канал, чтобы управлять "
                   "роликом");
        return;
    }
    std::optional<std::filesystem::path> list_path;
    if (!list_damaged) list_path = videos_path;
    UploadJob job = spawn_upload(
        UploadStart{service, std::move(copy), path, title, uploaded, list_path, false});
    // Clearing the file's older jobs before adding the new one matters to is_uploading, which
    // judges by the first job with a matching path.
    remove_upload_jobs_for_path(jobs, path);
    jobs.push_back(std::move(job));
}

}  // namespace kestrava
