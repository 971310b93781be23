// The upload tag a media file carries once uploaded: the video's id and the
// channel it went to, kept in the file's stream "lanternal.youtube" as the id, a
// TAB and the channel (the file's user extended attribute of that name). The tag
// follows the file through moves and renames on the same filesystem.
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

// The bytes stored for a tag: the id, a TAB and the channel, nothing after.
std::string upload_tag_text(std::string_view video_id, std::string_view channel);

// Writes the tag, replacing an earlier one, keeping the file's last-write time.
// False when it could not be written: no regular file at the path (a folder or
// a symbolic link included), or a filesystem without user extended attributes.
bool write_upload_tag(const std::filesystem::path& path, std::string_view video_id,
                      std::string_view channel);

// Deletes the file's tag if it has one; a failure (no tag, file gone) is no error
// for any caller, so nothing is returned.
void delete_upload_tag(const std::filesystem::path& path);

}  // namespace kestrava
