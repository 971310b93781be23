#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace kestrava {

namespace {

// The file's name up to (not including) its extension's dot; a dot that begins
// the name does not start an extension.
std::string name_without_extension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// Flushes the folder entry of a rename to the disk. Its failure changes nothing
// for the caller: the new content is already in place.
void sync_folder(const std::filesystem::path& target) {
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    (void)::close(fd);
}

}  // namespace

std::filesystem::path atomic_companion_path(const std::filesystem::path& target) {
    std::filesystem::path companion = target;
    companion.replace_filename(name_without_extension(target.filename().string()) + ".tmp");
    return companion;
}

std::expected<void, int> write_file_atomic(const std::filesystem::path& target,
                                           std::string_view bytes) {
    const std::filesystem::path companion = atomic_companion_path(target);
    const int fd = ::open(companion.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(errno);

    // A companion left by an earlier run keeps its mode through O_CREAT; narrow it.
    // Only a regular file: the companion may be a link to a device. A file system
    // without modes (a portable copy on a FAT stick) refuses, which is no reason
    // to refuse the write.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) != 0600)
        (void)::fchmod(fd, 0600);

    const auto fail = [fd](int err) {
        (void)::close(fd);
        return std::unexpected(err);
    };

    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) return fail(EIO);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(errno);
    // After close the descriptor is gone whatever it answers; EINTR is no loss of
    // data here, the bytes were flushed above.
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(errno);
    if (::rename(companion.c_str(), target.c_str()) != 0) return std::unexpected(errno);
    sync_folder(target);
    return {};
}

}  // namespace kestrava
