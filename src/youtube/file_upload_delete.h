// Deleting the video of a library file's upload from the channel: the worker's
// inputs and body, and the job list's reading and removal.
// YouTubeState::delete_file_upload, YouTubeState::is_deleting_file and the pass's
// step that takes the finished removals are defined with them
// (file_upload_delete.cpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "youtube/account.h"
#include "youtube/cloud_video.h"
#include "youtube/service.h"
#include "youtube/uploaded_videos.h"

namespace kestrava {

struct FileDeleteWork {
    YouTubeService service;
    Account account;
    std::string video_id;
    std::optional<std::filesystem::path> list_path;  // none while the list is damaged
    UploadedVideosHandle uploaded;
    ResultSlot<FileDeleteOutcome> result;
};

// Deletes the video (one already gone counts as deleted) and on success forgets it
// on this computer: the file's entry, its tag and its cloud index entry. Fills the
// slot in every case, an exception's text included.
void file_delete_thread(FileDeleteWork work);

// A copy of the job's outcome once its worker stored one; the slot keeps it.
std::optional<FileDeleteOutcome> take_file_delete_result(const FileDeleteJob& job);

// Removes, keeping the order of the rest, every job whose path equals `path` as a
// path (component by component).
void remove_file_delete_jobs_for_path(std::vector<FileDeleteJob>& jobs,
                                      const std::filesystem::path& path);

}  // namespace kestrava
