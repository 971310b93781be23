// Keeping the records of uploaded files in step with the files: recording a
// finished upload (list, cloud index and the file's tag), forgetting a video
// everywhere on this computer, and the removal steps of the reconciliation with
// a finished library scan. YouTubeState::forget_file and
// YouTubeState::reconcile_with_library are defined with these.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string_view>

#include "youtube/path_match.h"
#include "youtube/uploaded_videos.h"

namespace kestrava {

// Records the upload of `file` as the video of the short watch `link`, sent to
// `channel` (the uploader's channel id, or its title without one): the cloud
// index (saved at once), the file's tag, then the list's entry with `tagged` as
// the tag write went. The list is saved to `save_path` when one is given (none
// while the list is damaged); a failed save sets uploaded_unsaved. False, with
// nothing changed, for a link that is no short watch link or when `cancel` is set
// by the time the list is locked (the file was forgotten meanwhile).
bool record_upload(UploadedVideos& list, const std::optional<std::filesystem::path>& save_path,
                   const std::filesystem::path& file, std::string_view link,
                   const std::atomic<bool>& cancel, std::string_view channel);

// Forgets a video: every list entry of that id goes (each file's tag deleted),
// and so does its cloud index entry (the index saved only when it had one). The
// list is saved to `save_path` when one is given, also when nothing changed; a
// failed save sets uploaded_unsaved.
void forget_videos(UploadedVideos& list, const std::optional<std::filesystem::path>& save_path,
                   std::string_view video_id);

// Takes out, in key order, every entry of the id (byte for byte), deleting the
// tag of each one's file. True when any went.
bool extract_uploaded_by_id(VideoMap& videos, std::string_view video_id);

// Takes out the tagged entries of the id whose paths are neither among the
// scan's tagged files nor uploading: the records a moved file left at its former
// path. True when any went.
bool extract_moved_uploads(VideoMap& videos, std::string_view video_id,
                           const PathMatchSet& tagged_files, const PathMatchSet& job_paths);

}  // namespace kestrava
