// How the media folder is laid out and how file names tell kind and time: the
// three media kinds with their prefixes, folders and words, the kind, month and
// cache folders, and the extension and stem of a file name.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kestrava {

// The kinds of media file. A file's kind is told by its name's prefix only.
enum class MediaKind : std::uint8_t { Replay, Clip, Recording };

// The kinds in the order they are always handled together: replays, clips, recordings.
inline constexpr std::array<MediaKind, 3> kMediaKinds = {MediaKind::Replay, MediaKind::Clip,
                                                         MediaKind::Recording};

// "replay_", "clip_", "record_".
std::string_view kind_prefix(MediaKind kind);
// The kind folder under the media folder: "Replays", "Clips", "Recordings".
std::string_view kind_folder_name(MediaKind kind);
// The kind's folder under the thumbnail cache: "replays", "clips", "records".
std::string_view kind_thumbs_name(MediaKind kind);
// The word that starts a generated title: "Повтор", "Нарезка", "Запись".
std::string_view kind_word(MediaKind kind);

// root/"Replays", root/"Clips", root/"Recordings". Nothing is created.
std::filesystem::path kind_dir(const std::filesystem::path& root, MediaKind kind);
std::filesystem::path replays_dir(const std::filesystem::path& root);
std::filesystem::path clips_dir(const std::filesystem::path& root);
std::filesystem::path recordings_dir(const std::filesystem::path& root);

// The month folder of a stamp: folder/"2025-03" for "2025-03-12_14-05-33" when
// the stamp has at least 7 bytes and its 7th byte ends a character; else
// folder/"other". Creates nothing.
std::filesystem::path month_dir(const std::filesystem::path& folder, std::string_view stamp);

// root/".cache", created with its missing parents; failures are ignored and the
// path is returned anyway. The leading dot is what hides it.
std::filesystem::path cache_dir(const std::filesystem::path& root);

// The text after the last "." of a file name; empty when there is no ".", when
// the only "." is the first byte, and for "..".
std::string_view name_extension(std::string_view name);

// The file name without its last "." and what follows; a name without an
// extension (see name_extension) stays whole.
std::string_view name_stem(std::string_view name);

}  // namespace kestrava
