// The list of uploaded media files (youtube_videos.json): one Video per file path
// text, behind one lock and shared by its holders; its pretty JSON form, its strict
// reader, its loading with a damaged file set aside, and its saving.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/guarded.h"

namespace kestrava {

class JsonObjectWriter;

struct Video {
    std::string id;
    // The channel id; older entries may hold the channel's title; empty when unknown.
    std::string channel;
    // The file is known to carry the upload tag naming this video.
    bool tagged = false;

    bool operator==(const Video&) const = default;
};

// Path text -> Video, in byte order of the keys.
using VideoMap = std::map<std::string, Video, std::less<>>;  // looked up by views too
using UploadedVideos = Guarded<VideoMap>;
using UploadedVideosHandle = std::shared_ptr<UploadedVideos>;

// Held for the whole of one write of youtube_videos.json.
inline std::mutex uploaded_save_lock;

// The list's key of a file: its path as UTF-8, invalid bytes as U+FFFD.
std::string upload_key(const std::filesystem::path& path);

// youtube_videos.json beside the given youtube.dat.
std::filesystem::path uploaded_videos_path(const std::filesystem::path& account_path);

// One Video as a member value: "id", then "tagged" when true, "channel" when not empty.
void serialize_video(const Video& video, JsonObjectWriter& writer);
// The whole list as pretty JSON, without a final line feed.
std::string serialize_uploaded_videos(const VideoMap& videos);

// Strict reading: one object (blanks around it only), depth at most 128, later
// duplicate paths win; each value an object with "id" or an array of one to three
// elements. The error is the reader's description, e.g.
// "ожидалось struct Video, строка 3, столбец 12".
std::expected<VideoMap, std::string> deserialize_uploaded_videos(std::string_view bytes);

// Writes the whole list (under uploaded_save_lock) with write_file_atomic. Neither
// reads nor changes uploaded_unsaved.
bool save_uploaded_videos(UploadedVideos& list, const std::filesystem::path& path);

struct LoadedVideos {
    VideoMap videos;
    std::string problem;   // for list_problem; empty when none
    bool damaged = false;  // never written during this run
};

// Reads the list at start. Missing or empty: empty, no problem. Unreadable:
// damaged. Unparsable: moved aside (never over an earlier one) or, when that
// fails, damaged.
LoadedVideos load_uploaded_videos(const std::filesystem::path& path);

}  // namespace kestrava
