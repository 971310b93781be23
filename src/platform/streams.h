// Named byte streams attached to a media file, kept as the file's extended
// attributes in the user namespace: stream "N" is attribute "user.N".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

// Stores `bytes` as the file's stream `name`, replacing an earlier value. Only a
// regular file gets streams: a folder, a symbolic link, a FIFO, a device or a
// missing path fail. The file's last-write time stays as it was. Any failure
// (no user attributes on the filesystem, a value too large) gives false.
bool write_stream(const std::filesystem::path& path, std::string_view name, std::string_view bytes);

// The whole value of the file's stream `name`; none when the stream is missing or
// the path is not a regular file that can be read.
std::optional<std::string> read_stream(const std::filesystem::path& path, std::string_view name);

// Deletes the file's stream `name`; false when there was none to delete or the
// path is not a regular file (a link is never followed). The file's last-write
// time stays as it was.
bool remove_stream(const std::filesystem::path& path, std::string_view name);

// As read_stream, but by path without opening the file, for reading the
// streams of many files quickly. The last component is not followed, so a
// symbolic link gives none, and a FIFO or device gives none without blocking.
// A folder's own attributes are read like a file's: pass paths known to be
// regular files.
std::optional<std::string> read_stream_by_path(const std::filesystem::path& path,
                                               std::string_view name);

}  // namespace kestrava
