/*
 * Deletes a file's uploaded video on a detached thread and applies the outcome later on the
 * state's side. delete_file_upload checks the account, the record and the id, then starts the
 * worker with a result slot shared with the queued job. The worker fills that slot, and
 * take_file_delete_outcomes polls it, drops finished jobs and updates the upload jobs, the cloud
 * rows or the error text.
 */
#include "youtube/file_upload_delete.h"

#include <utility>

#include "youtube/api.h"
#include "youtube/cloud_video_fields.h"
#include "youtube/path_match.h"
#include "youtube/reconcile.h"
#include "youtube/upload_job.h"
#include "youtube/worker_thread.h"
#include "youtube/youtube_state.h"

namespace kestrava {

namespace {

constexpr std::string_view kDeleteFailed = "Не удалось удалить с YouTube: ";

}  // namespace

void file_delete_thread(FileDeleteWork work) {
    FileDeleteOutcome outcome;
    try {
        outcome = api_delete_video(work.service, work.account, work.video_id);
        // The local records go only after the site confirms, so a failed deletion keeps the entry
        // that a retry looks up.
        if (outcome) forget_videos(*work.uploaded, work.list_path, work.video_id);
    } catch (...) {
        outcome = std::unexpected(worker_failure_text(kDeleteFailed));
    }
    // Set last, so whoever sees a success finds the records already forgotten.
    work.result->set(std::move(outcome));
}

std::optional<FileDeleteOutcome> take_file_delete_result(const FileDeleteJob& job) {
    return job.result->get();
}

void remove_file_delete_jobs_for_path(std::vector<FileDeleteJob>& jobs,
                                      const std::filesystem::path& path) {
    std::erase_if(jobs, [&path](const FileDeleteJob& job) { return paths_equal(job.path, path); });
}

void YouTubeState::delete_file_upload(const std::filesystem::path& path) {
    if (!account) return;
    const Account copy = *account;
    std::string video_id;
    {
        // The lock covers only the lookup and the copy of the id; the worker takes the same lock
        // when it forgets the video.
        const auto list = uploaded->lock();
        const auto found = list->find(upload_key(path));
        if (found == list->end()) return;
        const Video& video = found->second;
        // A record holds either the channel's id or its title, so a match with one is enough; an
        // empty channel is let through.
        if (!video.channel.empty() && video.channel != copy.channel_id &&
            video.channel != copy.channel) {
            return;  // uploaded to another channel
        }
        video_id = video.id;
    }
    if (!usable_video_id(video_id)) return;
    FileDeleteJob job{path, video_id};
    FileDeleteWork work{service,  copy,
                        video_id, list_damaged ? std::nullopt : std::optional(videos_path),
                        uploaded, job.result};
    // The job is queued only after a successful start, since a job without a worker would never
    // get an outcome and would count as deleting forever.
    if (auto started = start_detached(
            [work = std::move(work)]() mutable { file_delete_thread(std::move(work)); });
        !started) {
        error_text = std::string(kDeleteFailed) + started.error();
        return;
    }
    error_text.clear();
    file_deletes.push_back(std::move(job));
}

bool YouTubeState::is_deleting_file(const std::filesystem::path& path) const {
    return std::ranges::any_of(
        file_deletes, [&path](const FileDeleteJob& job) { return paths_equal(job.path, path); });
}

void YouTubeState::take_file_delete_outcomes() {
    struct Finished {
        std::filesystem::path path;
        std::string video_id;
        FileDeleteOutcome outcome;
    };
    // Outcomes are collected first because erasing from file_deletes inside its own loop would
    // invalidate the iteration; path and id are copied since their job is erased.
    std::vector<Finished> finished;
    for (const FileDeleteJob& job : file_deletes) {
        if (auto outcome = take_file_delete_result(job)) {
            finished.push_back({job.path, job.video_id, std::move(*outcome)});
        }
    }
    for (Finished& done : finished) {
        remove_file_delete_jobs_for_path(file_deletes, done.path);
        if (done.outcome) {
            remove_upload_jobs_for_path(jobs, done.path);
            // Its row would otherwise keep live buttons until the next fetch.
            remove_cloud_videos_by_id(cloud_videos, done.video_id);
        } else {
            error_text = std::move(done.outcome.error());
        }
    }
}

}  // namespace kestrava
