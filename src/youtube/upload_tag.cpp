#include "youtube/upload_tag.h"

#include "platform/streams.h"
#include "platform/text.h"

namespace kestrava {

std::optional<UploadTag> parse_upload_tag(std::string_view bytes) {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    const std::size_t tab = bytes.find('\t');
    UploadTag tag;
    tag.video_id = std::string(bytes.substr(0, tab));
    if (tab != std::string_view::npos) tag.channel = std::string(bytes.substr(tab + 1));
    if (tag.video_id.empty()) return std::nullopt;
    return tag;
}

std::optional<UploadTag> read_upload_tag(const std::filesystem::path& path) {
    const std::optional<std::string> bytes = read_stream(path, kUploadTagStream);
    return bytes ? parse_upload_tag(*bytes) : std::nullopt;
}

}  // namespace kestrava
