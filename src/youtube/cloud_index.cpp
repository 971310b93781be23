/*
 * Converts the cloud index to and from one JSON object and handles its file. Loading separates a
 * missing file, which gives a good empty index, from one that is unreadable or malformed, which is
 * marked bad. Saving takes the shared index and path and does nothing while no path is set.
 */
#include "youtube/cloud_index.h"

#include "platform/atomic_file.h"
#include "platform/json_writer.h"
#include "platform/state_file.h"
#include "youtube/strict_json.h"

namespace kestrava {

std::filesystem::path cloud_file_path(const std::filesystem::path& account_path) {
    return account_path.parent_path() / "youtube_cloud.json";
}

std::string serialize_cloud_index(const CloudMap& index) {
    std::string out;
    JsonObjectWriter writer(out);
    writer.open_object();
    for (const auto& [id, channel] : index) json_field_str(writer, id, channel);
    writer.close_object();
    return out;
}

std::expected<CloudMap, std::string> deserialize_cloud_index(std::string_view bytes) {
    auto parsed = parse_strict_json(bytes);
    if (!parsed) return std::unexpected(parsed.error());
    if (parsed->kind != JsonValue::Kind::Object) {
        return std::unexpected("ожидался объект" + json_place(bytes, parsed->offset));
    }
    CloudMap index;
    for (const auto& [id, value] : parsed->members) {
        // One value of another type rejects the whole index rather than just its entry.
        if (value.kind != JsonValue::Kind::String) {
            return std::unexpected("ожидалась строка" + json_place(bytes, value.offset));
        }
        index.insert_or_assign(id, value.text);
    }
    return index;
}

void save_cloud_index() {
    // Spans both the snapshot and the write; otherwise a slower thread could put an older snapshot
    // over a newer one.
    const std::lock_guard save(cloud_save_lock);
    const std::optional<std::filesystem::path> path = cloud_index_path.get();
    if (!path) return;
    // The index's own lock ends with this statement, so other threads can use the index during the
    // disk write.
    const std::string text = serialize_cloud_index(*cloud_index.lock());
    (void)write_file_atomic(*path, text);
}

LoadedCloud read_cloud_file(const std::filesystem::path& path) {
    const auto bytes = read_state_file(path);
    if (!bytes) return {{}, !bytes.error().missing};
    auto index = deserialize_cloud_index(*bytes);
    if (!index) return {{}, true};
    return {std::move(*index), false};
}

}  // namespace kestrava
