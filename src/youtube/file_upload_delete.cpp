#include "youtube/youtube_state.h"

namespace kestrava {

bool YouTubeState::is_deleting_file(const std::filesystem::path&) const { return false; }

void YouTubeState::delete_file_upload(const std::filesystem::path&) {}

void YouTubeState::take_file_delete_outcomes() {}

}  // namespace kestrava
