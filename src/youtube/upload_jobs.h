// Upload jobs: starting an upload (from the window, or from the engine after a
// save-and-upload replay), its worker, which records the result, and the job list's
// removals.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "youtube/account.h"
#include "youtube/service.h"
#include "youtube/upload_job.h"
#include "youtube/uploaded_videos.h"

namespace kestrava {

struct UploadStart {
    YouTubeService service;
    Account account;  // a copy: later changes do not reach a running upload
    std::filesystem::path path;
    std::string title;  // before upload_title
    UploadedVideosHandle uploaded;
    std::optional<std::filesystem::path> list_path;  // none while the list is damaged
    bool notify = false;                             // engine jobs show their end as toasts
};

// Creates the job, counts it in uploads_in_flight and starts its detached worker.
// When no thread can be started the job is Failed at once and the count given back.
UploadJob spawn_upload(UploadStart start);

// The job's state is Done with the short watch link of `video_id`.
bool job_links_video(const UploadJob& job, std::string_view video_id);

// In-place removals keeping the order of the rest.
void drop_finished_upload_jobs(std::vector<UploadJob>& jobs);
void remove_upload_jobs_for_video(std::vector<UploadJob>& jobs, std::string_view video_id);

}  // namespace kestrava
