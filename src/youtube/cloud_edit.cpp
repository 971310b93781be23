/*
 * Runs deletes and renames of channel videos on worker threads and applies their results to the
 * Cloud list. A YouTubeState method checks its preconditions, copies what the worker needs and
 * starts it; the worker calls the API and puts one outcome into a slot shared with cloud_job.
 * take_cloud_job_outcome later empties that slot, ends the job and changes the rows or the error
 * line. While cloud_job is set, neither method starts another job.
 */
#include "youtube/cloud_edit.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "youtube/api.h"
#include "youtube/cloud_video_fields.h"
#include "youtube/reconcile.h"
#include "youtube/upload_jobs.h"
#include "youtube/upload_title.h"
#include "youtube/worker_thread.h"
#include "youtube/youtube_state.h"

namespace kestrava {

namespace {

constexpr std::string_view kDeleteFailed = "Не удалось удалить с YouTube: ";
constexpr std::string_view kRenameFailed = "Не удалось переименовать: ";

// Starts the job's worker: the job becomes the running one and the error line is
// emptied, or, without a thread, the line says why and there is no job.
template <class Work>
void start_cloud_job(YouTubeState& state, CloudVideoJob job, Work work, void (*body)(Work),
                     std::string_view failed) {
    // The lambda is mutable so that the work can be moved out of it into the body; a const capture
    // would be copied instead.
    if (auto started =
            start_detached([work = std::move(work), body]() mutable { body(std::move(work)); });
        !started) {
        state.cloud_error = std::string(failed) + started.error();
        return;
    }
    // The worker may have finished by now. Nothing is lost, because its outcome waits in the slot
    // that this job shares.
    state.cloud_job = std::move(job);
    state.cloud_error.clear();
}

}  // namespace

void cloud_delete_thread(CloudDeleteWork work) {
    CloudVideoOutcome outcome = CloudVideoFailed{};
    try {
        if (auto deleted = api_delete_video(work.service, work.account, work.video_id); deleted) {
            outcome = CloudVideoDeleted{};
        } else {
            outcome = CloudVideoFailed{std::move(deleted.error())};
        }
    } catch (...) {
        // Exceptions must become an outcome too: with an empty slot, cloud_job would stay set and
        // block every later delete and rename.
        outcome = CloudVideoFailed{worker_failure_text(kDeleteFailed)};
    }
    if (std::holds_alternative<CloudVideoDeleted>(outcome)) {
        // The site has deleted it: what the local clean-up meets does not change that.
        try {
            forget_videos(*work.uploaded, work.list_path, work.video_id);
        } catch (...) {
            worker_failure_text("забыть удалённый ролик не удалось: ");  // stderr only
        }
    }
    // Filled after the local clean-up, so whoever sees the deletion also finds that the attempt to
    // forget the video is over.
    work.result->set(std::move(outcome));
}

void cloud_rename_thread(CloudRenameWork work) {
    CloudVideoOutcome outcome = CloudVideoFailed{};
    try {
        if (auto renamed = api_rename_video(work.service, work.account, work.video_id, work.snippet,
                                            work.title);
            renamed) {
            // The title is moved out only after the call that reads it, and it returns exactly as
            // sent.
            outcome = CloudVideoRenamed{std::move(work.title)};
        } else {
            outcome = CloudVideoFailed{std::move(renamed.error())};
        }
    } catch (...) {
        outcome = CloudVideoFailed{worker_failure_text(kRenameFailed)};
    }
    work.result->set(std::move(outcome));
}

void YouTubeState::delete_cloud_video(const std::string& video_id) {
    if (!account || cloud_job || !usable_video_id(video_id)) return;
    CloudVideoJob job{video_id, owner_mark(*account)};
    // The worker gets its own copies of the service and account, so later changes to the state
    // don't reach it. The slot is copied from the job here, before the job is moved away below.
    CloudDeleteWork work{service,
                         *account,
                         video_id,
                         uploaded,
                         list_damaged ? std::nullopt : std::optional(videos_path),
                         job.result};
    start_cloud_job(*this, std::move(job), std::move(work), cloud_delete_thread, kDeleteFailed);
}

void YouTubeState::rename_cloud_video(const std::string& video_id, const std::string& title) {
    if (!account || !usable_video_id(video_id)) return;
    // Only a listed video can be renamed, because its stored snippet supplies the values the
    // request must repeat. The work takes a copy, so the row may vanish while the worker runs.
    const auto row = std::ranges::find(cloud_videos, video_id, &CloudVideo::id);
    if (row == cloud_videos.end() || cloud_job) return;
    CloudVideoJob job{video_id, owner_mark(*account)};
    CloudRenameWork work{service,      *account,  video_id, upload_title(title),
                         row->snippet, job.result};
    start_cloud_job(*this, std::move(job), std::move(work), cloud_rename_thread, kRenameFailed);
}

void YouTubeState::take_cloud_job_outcome() {
    if (!cloud_job) return;
    // Reading and emptying are one step. No value means the worker is still busy, and the job
    // stays for a later call.
    std::optional<CloudVideoOutcome> outcome = cloud_job->result->exchange(std::nullopt);
    if (!outcome) return;
    // The job is cleared before the owner check, so even an outcome for another account makes room
    // for the next job.
    const CloudVideoJob job = *std::exchange(cloud_job, std::nullopt);
    // Started for an account that is no longer the connected one: its rows and texts
    // are not this account's to change.
    if (!connected_as(job.owner)) return;
    std::visit(
        [&](auto& done) {
            using Kind = std::decay_t<decltype(done)>;
            if constexpr (std::is_same_v<Kind, CloudVideoDeleted>) {
                remove_cloud_videos_by_id(cloud_videos, job.video_id);
                remove_upload_jobs_for_video(jobs, job.video_id);
            } else if constexpr (std::is_same_v<Kind, CloudVideoRenamed>) {
                const auto row = std::ranges::find(cloud_videos, job.video_id, &CloudVideo::id);
                // The row may have left the list while the request ran; then there is nothing to
                // update.
                if (row == cloud_videos.end()) return;
                // operator[] with a key turns null into an object but throws on an array, string
                // or number, so those snippets are left alone.
                if (row->snippet.is_object() || row->snippet.is_null()) {
                    row->snippet["title"] = done.title;
                }
                row->title = std::move(done.title);
            } else {
                cloud_error = std::move(done.text);
            }
        },
        *outcome);
}

}  // namespace kestrava
