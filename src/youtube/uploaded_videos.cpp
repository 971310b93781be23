/*
 * Turns the list of uploaded files into JSON and back, and guards the file on disk against loss.
 * Reading goes from strict JSON to one Video per path, and a single bad entry refuses the whole
 * list. Loading then decides whether the file may be written again in this run, which
 * LoadedVideos::damaged reports. Saving takes a snapshot of the shared list and writes it in one
 * piece.
 */
#include "youtube/uploaded_videos.h"

#include <fmt/format.h>

#include "platform/atomic_file.h"
#include "platform/json_writer.h"
#include "platform/move_aside.h"
#include "platform/os_error.h"
#include "platform/state_file.h"
#include "platform/text.h"
#include "youtube/strict_json.h"

namespace kestrava {
namespace {

constexpr std::string_view kExpectVideo = "ожидалось struct Video";

std::string expected_at(std::string_view what, std::string_view bytes, std::size_t offset) {
    return std::string(what) + json_place(bytes, offset);
}

// Reads the positional form: id, tagged, channel. Trailing elements may be absent and keep their
// defaults, so ["abc"] is an untagged video with no channel.
std::expected<Video, std::string> video_from_array(const JsonValue& value, std::string_view bytes) {
    const auto& items = value.items;
    if (items.empty()) {
        return std::unexpected(
            expected_at("ожидалось struct Video with 3 elements", bytes, value.offset));
    }
    if (items.size() > 3) {
        // The error points at items[3], the first element too many, not at the array's start.
        return std::unexpected(expected_at("лишний элемент, ожидалось struct Video with 3 elements",
                                           bytes, items[3].offset));
    }
    Video video;
    if (items[0].kind != JsonValue::Kind::String) {
        return std::unexpected(expected_at("ожидалась строка id", bytes, items[0].offset));
    }
    video.id = items[0].text;
    if (items.size() > 1) {
        if (items[1].kind != JsonValue::Kind::Boolean) {
            return std::unexpected(
                expected_at("ожидалось логическое tagged", bytes, items[1].offset));
        }
        video.tagged = items[1].flag;
    }
    if (items.size() > 2) {
        if (items[2].kind != JsonValue::Kind::String) {
            return std::unexpected(expected_at("ожидалась строка channel", bytes, items[2].offset));
        }
        video.channel = items[2].text;
    }
    return video;
}

std::expected<Video, std::string> visit_video(const JsonValue& value, std::string_view bytes) {
    if (value.kind == JsonValue::Kind::Array) return video_from_array(value, bytes);
    if (value.kind != JsonValue::Kind::Object) {
        return std::unexpected(expected_at(kExpectVideo, bytes, value.offset));
    }
    Video video;
    bool has_id = false, has_tagged = false, has_channel = false;
    for (const auto& [name, member] : value.members) {
        // Makes the error for a repeated field. The place given is that of the second value, since
        // member is the one now being visited.
        const auto twice = [&] {
            return std::unexpected(
                expected_at(fmt::format("поле «{}» дважды", name), bytes, member.offset));
        };
        if (name == "id") {
            // Tested before the kind, so a repeated id is reported as repeated even when its value
            // is of the wrong type. The other fields follow the same order.
            if (has_id) return twice();
            if (member.kind != JsonValue::Kind::String) {
                return std::unexpected(expected_at("ожидалась строка id", bytes, member.offset));
            }
            has_id = true;
            video.id = member.text;
        } else if (name == "tagged") {
            if (has_tagged) return twice();
            if (member.kind != JsonValue::Kind::Boolean) {
                return std::unexpected(
                    expected_at("ожидалось логическое tagged", bytes, member.offset));
            }
            has_tagged = true;
            video.tagged = member.flag;
        } else if (name == "channel") {
            if (has_channel) return twice();
            if (member.kind != JsonValue::Kind::String) {
                return std::unexpected(
                    expected_at("ожидалась строка channel", bytes, member.offset));
            }
            has_channel = true;
            video.channel = member.text;
        }
    }
    // Only the id is required, and only its presence is tested: an empty string passes. Fields
    // with other names are skipped without an error.
    if (!has_id) return std::unexpected(expected_at("нет поля «id»", bytes, value.offset));
    return video;
}

}  // namespace

std::string upload_key(const std::filesystem::path& path) { return path_text(path); }

std::filesystem::path uploaded_videos_path(const std::filesystem::path& account_path) {
    return account_path.parent_path() / "youtube_videos.json";
}

void serialize_video(const Video& video, JsonObjectWriter& writer) {
    writer.open_object();
    json_field_str(writer, "id", video.id);
    // Default values are left out, and visit_video restores them, so a written Video reads back
    // equal.
    if (video.tagged) json_field_bool(writer, "tagged", true);
    if (!video.channel.empty()) json_field_str(writer, "channel", video.channel);
    writer.close_object();
}

std::string serialize_uploaded_videos(const VideoMap& videos) {
    std::string out;
    JsonObjectWriter writer(out);
    writer.open_object();
    for (const auto& [key, video] : videos) {
        writer.begin_member(key);
        serialize_video(video, writer);
    }
    writer.close_object();
    return out;
}

std::expected<VideoMap, std::string> deserialize_uploaded_videos(std::string_view bytes) {
    auto parsed = parse_strict_json(bytes);
    if (!parsed) return std::unexpected(parsed.error());
    if (parsed->kind != JsonValue::Kind::Object) {
        return std::unexpected(expected_at("ожидался объект", bytes, parsed->offset));
    }
    VideoMap videos;
    for (const auto& [key, value] : parsed->members) {
        auto video = visit_video(value, bytes);
        // Returning at the first bad entry keeps a partly read list from being used and later
        // saved over the full one.
        if (!video) return std::unexpected(video.error());
        videos.insert_or_assign(key, std::move(*video));
    }
    return videos;
}

bool save_uploaded_videos(UploadedVideos& list, const std::filesystem::path& path) {
    // Held from the snapshot to the end of the write, so two savers cannot leave the older
    // snapshot on disk. The order is this lock, then the list's; a caller already holding the list
    // would reverse it.
    const std::lock_guard save(uploaded_save_lock);
    // The list is locked only for this statement, so other threads can use it during the slower
    // disk write.
    const std::string text = serialize_uploaded_videos(*list.lock());
    return write_file_atomic(path, text).has_value();
}

LoadedVideos load_uploaded_videos(const std::filesystem::path& path) {
    const auto bytes = read_state_file(path);
    if (!bytes) {
        // No file yet is the normal first start: the list is empty and may be written.
        if (bytes.error().missing) return {};
        // The file exists but could not be read, so its content may be fine. The damaged flag
        // keeps a later save from replacing it with an empty list.
        return {{},
                fmt::format("Не удалось прочитать список загруженных роликов ({}): до "
                            "перезапуска программы он не меняется",
                            os_error_text(bytes.error().error)),
                true};
    }
    // Empty bytes are no valid JSON and would otherwise be treated as damage below.
    if (bytes->empty()) return {};
    auto videos = deserialize_uploaded_videos(*bytes);
    if (videos) return {std::move(*videos), {}, false};
    const auto moved = move_aside_damaged(path);
    if (moved) {
        // The damaged file now lies under another name, so its old path is free: the problem is
        // reported, yet saving stays allowed.
        return {{},
                fmt::format("Список загруженных роликов повреждён ({}), он отложен в {}",
                            videos.error(), path_text(*moved)),
                false};
    }
    // The unparsable file is still at its path, so writing is blocked to preserve it.
    return {{},
            fmt::format("Список загруженных роликов повреждён ({}): до перезапуска программы он "
                        "не меняется",
                        videos.error()),
            true};
}

}  // namespace kestrava
