/*
 * Converts between a tag and its stored bytes, and reads, writes or deletes those bytes in the
 * file's named stream. Both directions share one format, so upload_tag_text and parse_upload_tag
 * must change together.
 */
#include "youtube/upload_tag.h"

#include "platform/streams.h"
#include "platform/text.h"

namespace kestrava {

std::optional<UploadTag> parse_upload_tag(std::string_view bytes) {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    const std::size_t tab = bytes.find('\t');
    UploadTag tag;
    // Without a TAB, find gives npos and substr takes everything. "abc\tUC1" gives "abc" and
    // "UC1"; a second TAB would stay in the channel.
    tag.video_id = std::string(bytes.substr(0, tab));
    if (tab != std::string_view::npos) tag.channel = std::string(bytes.substr(tab + 1));
    if (tag.video_id.empty()) return std::nullopt;
    return tag;
}

std::optional<UploadTag> read_upload_tag(const std::filesystem::path& path) {
    const std::optional<std::string> bytes = read_stream(path, kUploadTagStream);
    return bytes ? parse_upload_tag(*bytes) : std::nullopt;
}

// The id must hold no TAB, since parse_upload_tag would split there and move the rest into the
// channel.
std::string upload_tag_text(std::string_view video_id, std::string_view channel) {
    std::string text;
    text.reserve(video_id.size() + 1 + channel.size());
    text.append(video_id).append(1, '\t').append(channel);
    return text;
}

bool write_upload_tag(const std::filesystem::path& path, std::string_view video_id,
                      std::string_view channel) {
    return write_stream(path, kUploadTagStream, upload_tag_text(video_id, channel));
}

void delete_upload_tag(const std::filesystem::path& path) { remove_stream(path, kUploadTagStream); }

}  // namespace kestrava
