#include "youtube/cloud_video_fields.h"

namespace kestrava {

std::vector<std::string> split_by_byte(std::string_view text, char byte) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(byte, start);
        if (at == std::string_view::npos) break;
        pieces.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

std::string cloud_date_text(std::string_view) { return {}; }
std::string cloud_duration_text(std::string_view) { return "0:00"; }
std::string cloud_privacy_label(std::string_view) { return {}; }
void sort_cloud_videos_newest_first(std::vector<CloudVideo>&) {}
std::string cloud_display_title(std::string_view title) { return std::string(title); }
bool usable_video_id(std::string_view id) { return !id.empty(); }

}  // namespace kestrava
