/*
 * Copies one file into a newly created one, preferring the kernel's own copy and falling back to a
 * buffer loop. The helpers return 0 or an errno, which the public function turns into text after
 * removing the partial target.
 */
#include "platform/file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace kestrava {

namespace {

// Read and write until the end of `in`; 0 or the errno of the failure.
int copy_by_reading(int in, int out) {
    std::array<char, 128 * 1024> buffer{};
    while (true) {
        ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        ssize_t done = 0;
        while (done < n) {
            // A write may take fewer bytes than asked, so the rest is sent from where it stopped.
            ssize_t w = write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += w;
        }
    }
}

// The kernel's copy; falls back to reading and writing when the first call is refused.
int copy_bytes(int in, int out) {
    bool copied_any = false;
    while (true) {
        // Null offsets make the call use and advance both files' own positions, so each round
        // continues the last. One round asks for up to 1 GiB.
        ssize_t n = copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
        if (n > 0) {
            copied_any = true;
            continue;
        }
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        const bool refused = errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                             errno == EOPNOTSUPP || errno == EBADF;
        // Falling back is allowed only before any byte was copied; a later error ends the copy.
        if (!copied_any && refused) return copy_by_reading(in, out);
        return errno;
    }
}

}  // namespace

std::expected<void, std::string> copy_to_new_file(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) {
    UniqueFd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return std::unexpected(os_error_text(errno));
    UniqueFd out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!out) return std::unexpected(os_error_text(errno));
    int err = copy_bytes(in.get(), out.get());
    // Closing can report a delayed write error, so it counts as a copy failure. Releasing first
    // keeps the descriptor from being closed twice.
    if (err == 0 && close(out.release()) != 0) err = errno;
    if (err != 0) {
        out.reset();
        unlink(to.c_str());
        return std::unexpected(os_error_text(err));
    }
    return {};
}

}  // namespace kestrava
