/*
 * Maps each media kind to its fixed names and builds paths and name parts. The kind accessors all
 * read one table through names_of, and the folder helpers join those names to a root. The stem and
 * extension functions share extension_dot, so they agree on where a name splits. Only cache_dir
 * touches the disk.
 */
#include "gallery/media_names.h"

#include <string>
#include <system_error>

namespace kestrava {
namespace {

struct KindNames {
    std::string_view prefix;
    std::string_view folder;
    std::string_view thumbs;
    std::string_view word;
};

// Rows follow the order of MediaKind, because names_of uses the enum value as the index; at()
// throws for a value outside the table.
constexpr std::array<KindNames, 3> kKindNames = {{
    {"replay_", "Replays", "replays", "Повтор"},
    {"clip_", "Clips", "clips", "Нарезка"},
    {"record_", "Recordings", "records", "Запись"},
}};

const KindNames& names_of(MediaKind kind) { return kKindNames.at(static_cast<std::size_t>(kind)); }

// Where the extension's "." is, or npos when the name has no extension.
std::size_t extension_dot(std::string_view name) {
    // Without this the last dot, at index 1, would split ".." into "." and an empty extension.
    if (name == "..") return std::string_view::npos;
    const std::size_t dot = name.rfind('.');
    // "a.b.mp4" splits at 3, while ".cache" has its only dot at 0 and stays whole.
    return dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

std::string_view kind_prefix(MediaKind kind) { return names_of(kind).prefix; }
std::string_view kind_folder_name(MediaKind kind) { return names_of(kind).folder; }
std::string_view kind_thumbs_name(MediaKind kind) { return names_of(kind).thumbs; }
std::string_view kind_word(MediaKind kind) { return names_of(kind).word; }

std::filesystem::path kind_dir(const std::filesystem::path& root, MediaKind kind) {
    return root / kind_folder_name(kind);
}
std::filesystem::path replays_dir(const std::filesystem::path& root) {
    return kind_dir(root, MediaKind::Replay);
}
std::filesystem::path clips_dir(const std::filesystem::path& root) {
    return kind_dir(root, MediaKind::Clip);
}
std::filesystem::path recordings_dir(const std::filesystem::path& root) {
    return kind_dir(root, MediaKind::Recording);
}

std::filesystem::path month_dir(const std::filesystem::path& folder, std::string_view stamp) {
    // The 7th byte ends a character when the 8th (if any) is not a continuation byte.
    const bool whole = stamp.size() >= 7 &&
                       (stamp.size() == 7 || (static_cast<unsigned char>(stamp[7]) & 0xC0) != 0x80);
    return folder / (whole ? std::string(stamp.substr(0, 7)) : std::string("other"));
}

std::filesystem::path cache_dir(const std::filesystem::path& root) {
    std::filesystem::path dir = root / ".cache";
    std::error_code ec;
    // The error_code overload reports a failure through `ec` rather than by throwing.
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::string_view name_extension(std::string_view name) {
    const std::size_t dot = extension_dot(name);
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

std::string_view name_stem(std::string_view name) {
    const std::size_t dot = extension_dot(name);
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

}  // namespace kestrava
