/*
 * Opens the path, checks on the open descriptor that it is a regular file, then appends chunks
 * until read returns 0. A failure at any step returns its errno and never the bytes read so far.
 */
#include "platform/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace kestrava {

std::expected<std::string, StateFileError> read_state_file(const std::filesystem::path& path) {
    int raw = -1;
    do {
        raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        const int err = errno;
        return std::unexpected(StateFileError{err == ENOENT || err == ENOTDIR, err});
    }
    const UniqueFd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(StateFileError{false, errno});
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(StateFileError{false, S_ISDIR(st.st_mode) ? EISDIR : EINVAL});
    }
    std::string bytes;
    // Only a reservation: the loop runs to end of file, so a file that grew meanwhile or reports
    // size 0 is still read whole.
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n > 0) {
            bytes.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return bytes;
        } else if (errno != EINTR) {
            return std::unexpected(StateFileError{false, errno});
        }
    }
}

}  // namespace kestrava
