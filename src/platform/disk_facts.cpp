/*
 * Answers two questions about a folder: how much space is free, and which file system holds it.
 * The type lookup climbs to the nearest existing directory, reads the mount table afresh and
 * matches by mount id first, by path text second. The network check only compares the resulting
 * type with a fixed list. No state is kept between calls, and failures come back as an empty
 * result or false.
 */
#include "platform/disk_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#ifndef STATX_MNT_ID
// Lets the code build against older system headers; whether the running kernel fills the id is
// checked later through stx_mask.
#define STATX_MNT_ID 0x00001000U
#endif

namespace kestrava {

namespace {

// Compared exactly and case-sensitively, so a type missing here counts as local.
constexpr std::string_view kNetworkTypes[] = {
    "nfs",  "nfs4", "cifs",       "smb3",        "smbfs",           "afs",
    "ceph", "9p",   "fuse.sshfs", "fuse.rclone", "fuse.gvfsd-fuse",
};

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// The kernel writes blanks, tabs, line feeds and backslashes in mountinfo
// fields as a backslash and three octal digits.
std::string decode_octal_escapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // All three digits must lie inside the text, so a cut-off escape at the end is copied as
        // it stands. For \040 the value is 0*64 + 4*8 + 0 = 32, a blank.
        if (text[i] == '\\' && i + 3 < text.size() && is_octal(text[i + 1]) &&
            is_octal(text[i + 2]) && is_octal(text[i + 3])) {
            const int value =
                (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
            // Three octal digits reach 511, which does not fit a byte; such a sequence keeps its
            // backslash and digits.
            if (value <= 0xFF) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Runs of blanks give no empty fields. The views point into the caller's line and must not outlive
// it.
std::vector<std::string_view> split_blanks(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t end = line.find(' ', pos);
        const std::size_t stop = end == std::string_view::npos ? line.size() : end;
        if (stop > pos) fields.push_back(line.substr(pos, stop - pos));
        pos = stop + 1;
    }
    return fields;
}

std::vector<MountInfoLine> read_mountinfo() {
    std::vector<MountInfoLine> mounts;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // Lines that do not parse are skipped; a table that cannot be opened gives an empty list.
        if (auto parsed = parse_mountinfo_line(line)) mounts.push_back(std::move(*parsed));
    }
    return mounts;
}

}  // namespace

std::optional<std::uint64_t> free_disk_space(std::string_view folder) {
    const std::string text(folder);
    struct statvfs st {};
    if (::statvfs(text.c_str(), &st) != 0) return std::nullopt;
    // Both factors are widened before multiplying, so the product is computed in 64 bits.
    return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

std::optional<MountInfoLine> parse_mountinfo_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    const std::vector<std::string_view> fields = split_blanks(line);
    // id, parent id, major:minor, root, mount point, options, optional fields...,
    // "-", type, source, super options.
    if (fields.size() < 8) return std::nullopt;
    MountInfoLine out;
    const std::string_view id = fields[0];
    const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), out.mount_id);
    // The whole field must be a number: "36x" stops at the x and rejects the line.
    if (ec != std::errc{} || end != id.data() + id.size()) return std::nullopt;
    // Optional fields vary in number, so the type is found from the dash. In "36 35 98:0 / /mnt/a
    // rw - ext4 src rw" the dash is field 6 and the type field 7; one optional field moves both up
    // by one.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 1 >= fields.size()) return std::nullopt;
    out.mount_point = decode_octal_escapes(fields[4]);
    out.fs_type = decode_octal_escapes(fields[dash + 1]);
    return out;
}

bool is_network_fs_type(std::string_view fs_type) {
    for (std::string_view type : kNetworkTypes)
        if (fs_type == type) return true;
    return false;
}

// The result points into `mounts`, so it is valid only as long as that array.
const MountInfoLine* longest_mount_prefix(std::span<const MountInfoLine> mounts,
                                          std::string_view canonical_path) {
    const MountInfoLine* best = nullptr;
    std::size_t best_length = 0;
    for (const MountInfoLine& mount : mounts) {
        std::string_view point = mount.mount_point;
        if (point.empty() || point.front() != '/') continue;
        while (point.size() > 1 && point.back() == '/') point.remove_suffix(1);
        // The character after the prefix must be a slash or the end: /mnt matches /mnt/a but not
        // /mnt2. The root is a case of its own because its slash is already the separator.
        const bool prefixes =
            point == "/" ||
            (canonical_path.starts_with(point) &&
             (canonical_path.size() == point.size() || canonical_path[point.size()] == '/'));
        if (!prefixes) continue;
        // Using >= rather than > lets a later mount on the same point win.
        if (best == nullptr || point.size() >= best_length) {
            best = &mount;
            best_length = point.size();
        }
    }
    return best;
}

std::optional<std::string> mount_fs_type(std::string_view folder) {
    if (folder.empty() || folder.front() != '/') return std::nullopt;

    // The nearest existing folder, links followed.
    std::filesystem::path current{std::string(folder)};
    struct statx stx {};
    for (;;) {
        if (::statx(AT_FDCWD, current.c_str(), 0, STATX_TYPE | STATX_MNT_ID, &stx) == 0 &&
            S_ISDIR(stx.stx_mode))
            break;
        // The parent of "/" is "/" itself, which ends the climb.
        std::filesystem::path parent = current.parent_path();
        if (parent.empty() || parent == current) return std::nullopt;
        current = std::move(parent);
    }

    const std::vector<MountInfoLine> mounts = read_mountinfo();
    // The mask tells whether the id was really filled in. An id absent from the table also falls
    // through to the text match.
    if ((stx.stx_mask & STATX_MNT_ID) != 0) {
        for (const MountInfoLine& mount : mounts)
            if (mount.mount_id == stx.stx_mnt_id) return mount.fs_type;
    }
    // A kernel without mount ids in statx: match the mount points by text.
    char resolved[PATH_MAX];
    // Mount points are compared as text, so links and dot components must be resolved first.
    if (::realpath(current.c_str(), resolved) == nullptr) return std::nullopt;
    if (const MountInfoLine* mount = longest_mount_prefix(mounts, resolved)) return mount->fs_type;
    return std::nullopt;
}

bool is_network_drive(std::string_view folder) {
    const std::optional<std::string> type = mount_fs_type(folder);
    return type && is_network_fs_type(*type);
}

}  // namespace kestrava
