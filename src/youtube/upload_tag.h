// The upload tag a media file carries once uploaded: the video's id and the
// channel it went to, kept in the file's stream "lanternal.youtube" as the id, a
// TAB and the channel. Reading only; writing and deleting come with uploads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

inline constexpr std::string_view kUploadTagStream = "lanternal.youtube";

struct UploadTag {
    std::string video_id;
    // The uploader's channel id, or its title when the id was not known.
    std::string channel;

    bool operator==(const UploadTag&) const = default;
};

// A stored tag's bytes: split at the first TAB (without one, all is the id and
// the channel is empty); nothing is trimmed. None for invalid UTF-8 or an empty id.
std::optional<UploadTag> parse_upload_tag(std::string_view bytes);

// The file's tag; none when the stream is missing or unreadable, when the path
// is not a regular file, and as parse_upload_tag.
std::optional<UploadTag> read_upload_tag(const std::filesystem::path& path);

}  // namespace kestrava
