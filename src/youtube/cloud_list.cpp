#include "youtube/youtube_state.h"

namespace kestrava {

void YouTubeState::refresh_cloud_list(ThumbnailSize) {}

void YouTubeState::take_cloud_list_outcome() {}

}  // namespace kestrava
