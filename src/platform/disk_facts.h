// Facts about the volume of a folder: free space and whether it is a network
// file system.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrava {

// Bytes available to the user (statvfs f_bavail * f_frsize); none on failure.
std::optional<std::uint64_t> free_disk_space(std::string_view folder);

// True when the nearest existing folder of `folder` lies on a network file
// system; relative text is never a network drive.
bool is_network_drive(std::string_view folder);

// The file-system type ("ext4", "nfs4", ...) of the mount holding the nearest
// existing folder of an absolute path; none for relative text or when the mount
// cannot be found.
std::optional<std::string> mount_fs_type(std::string_view folder);

// One line of /proc/self/mountinfo.
struct MountInfoLine {
    std::uint64_t mount_id = 0;
    std::string mount_point;  // \040-style escapes decoded
    std::string fs_type;
};

std::optional<MountInfoLine> parse_mountinfo_line(std::string_view line);
bool is_network_fs_type(std::string_view fs_type);

// The mount whose mount point is the longest whole-component prefix of a
// canonical path; of mounts on the same point the last listed (the one on top).
// Null when none matches.
const MountInfoLine* longest_mount_prefix(std::span<const MountInfoLine> mounts,
                                          std::string_view canonical_path);

}  // namespace kestrava
