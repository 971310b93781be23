/*
 * Repeats read until the buffer is full, because one read on a pipe may return fewer bytes than
 * asked for.
 */
#include "player/pipe_fill.h"

#include <unistd.h>

#include <cerrno>

namespace kestrava {

std::size_t fill_from_pipe(int fd, std::span<std::uint8_t> buffer) {
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // 0 is the end of the stream.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace kestrava
