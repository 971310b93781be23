#include "youtube/youtube_state.h"

namespace kestrava {

void YouTubeState::rename_cloud_video(const std::string&, const std::string&) {}

void YouTubeState::delete_cloud_video(const std::string&) {}

void YouTubeState::take_cloud_job_outcome() {}

}  // namespace kestrava
