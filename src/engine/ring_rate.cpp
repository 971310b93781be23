/*
 * Lists a folder's files with their write times and sizes, and computes bytes per second from such
 * a list. The calculation takes the list by value and touches no disk, so filtering and sorting
 * leave the caller's copy alone.
 */
#include "engine/ring_rate.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestrava {

namespace {

constexpr std::uint64_t kSmallFileBytes = 4096;

}  // namespace

std::optional<double> ring_rate_of(std::vector<RingFile> files) {
    std::erase_if(files, [](const RingFile& f) { return f.size <= kSmallFileBytes; });
    if (files.size() < 3) return std::nullopt;
    std::sort(files.begin(), files.end(),
              [](const RingFile& a, const RingFile& b) { return a.modified < b.modified; });
    // A file's last write marks its end, so the first file's time is where the second begins. For
    // writes at 0, 10, 20 and 22 s the rate is the second and third files' bytes over 20 s.
    const double span =
        std::max(0.0, file_time_seconds(files.front().modified, files[files.size() - 2].modified));
    if (span <= 1.0) return std::nullopt;
    std::uint64_t total = 0;
    for (std::size_t i = 1; i + 1 < files.size(); ++i) total += files[i].size;
    return static_cast<double>(total) / span;
}

std::optional<std::vector<RingFile>> list_ring_files(const std::filesystem::path& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return std::nullopt;
    std::vector<RingFile> files;
    const int fd = dirfd(dir);
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart;
        // fstatat may have left a value from the previous entry.
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        struct stat st {};
        if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
        files.push_back(
            RingFile{file_time_from_timespec(st.st_mtim), static_cast<std::uint64_t>(st.st_size)});
    }
    // Saved before closedir, which can change errno.
    const int listing_error = errno;
    closedir(dir);
    if (listing_error != 0) return std::nullopt;
    return files;
}

}  // namespace kestrava
