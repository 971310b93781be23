// Renaming and deleting a video of the Cloud list on the channel: the workers'
// inputs and bodies. YouTubeState::rename_cloud_video,
// YouTubeState::delete_cloud_video and the pass's step that applies their outcome
// are defined with them (cloud_edit.cpp).
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "youtube/account.h"
#include "youtube/cloud_video.h"
#include "youtube/service.h"
#include "youtube/uploaded_videos.h"

namespace kestrava {

struct CloudDeleteWork {
    YouTubeService service;
    Account account;
    std::string video_id;
    UploadedVideosHandle uploaded;
    std::optional<std::filesystem::path> list_path;  // none while the list is damaged
    ResultSlot<CloudVideoOutcome> result;
};

struct CloudRenameWork {
    YouTubeService service;
    Account account;
    std::string video_id;
    std::string title;  // after upload_title: exactly what is sent
    nlohmann::json snippet;
    ResultSlot<CloudVideoOutcome> result;
};

// Deletes the video; on success (a video already gone included) forgets it on this
// computer. Fills the slot in every case, an exception's text included.
void cloud_delete_thread(CloudDeleteWork work);

// Sends the new title with what the kept snippet allows; fills the slot in every
// case.
void cloud_rename_thread(CloudRenameWork work);

}  // namespace kestrava
