#include "gallery/run_with_timeout.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <utility>

#include "platform/unique_fd.h"

namespace kestrava {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

struct Stream {
    UniqueFd fd;
    std::string data;
};

// One read from a readable pipe: kept while under the limit, dropped past it. The pipe
// is closed at its end or on a read error (which shortens that output).
void read_some(Stream& stream) {
    ssize_t n = 0;
    std::string& data = stream.data;
    if (data.size() < kChildOutputKeep) {
        const std::size_t old_size = data.size();
        const std::size_t want = std::min(kReadChunk, kChildOutputKeep - old_size);
        if (data.capacity() - old_size < want) {
            data.reserve(
                std::min(kChildOutputKeep, std::max(data.capacity() * 2, old_size + want)));
        }
        data.resize_and_overwrite(old_size + want, [&](char* bytes, std::size_t) {
            n = read(stream.fd.get(), bytes + old_size, want);
            return old_size + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
        });
    } else {
        std::array<char, kReadChunk> sink;
        n = read(stream.fd.get(), sink.data(), sink.size());
    }
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) stream.fd.reset();
}

timespec until(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::max(std::chrono::steady_clock::duration::zero(),
                               deadline - std::chrono::steady_clock::now());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    return timespec{
        .tv_sec = static_cast<time_t>(seconds.count()),
        .tv_nsec = static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
}

}  // namespace

std::optional<ChildOutput> run_with_timeout(Command command, std::chrono::nanoseconds limit) {
    command.in = Stdio::Null;
    command.out = Stdio::Pipe;
    command.err = Stdio::Pipe;
    std::expected<Child, std::string> child = spawn(command);
    if (!child) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;

    std::array<Stream, 2> streams{Stream{child->take_stdout(), {}},
                                  Stream{child->take_stderr(), {}}};
    for (Stream& stream : streams) fcntl(stream.fd.get(), F_SETFL, O_NONBLOCK);
    bool ended = false;
    for (;;) {
        if (ended && !streams[0].fd && !streams[1].fd) {
            return ChildOutput{std::move(streams[0].data), std::move(streams[1].data)};
        }
        if (std::chrono::steady_clock::now() >= deadline) break;

        std::array<pollfd, 3> fds{};
        std::array<Stream*, 3> owners{};
        nfds_t count = 0;
        for (Stream& stream : streams) {
            if (!stream.fd) continue;
            owners[count] = &stream;
            fds[count++] = pollfd{stream.fd.get(), POLLIN, 0};
        }
        if (!ended) fds[count++] = pollfd{child->pidfd(), POLLIN, 0};
        const timespec timeout = until(deadline);
        const int ready = ppoll(fds.data(), count, &timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        bool failed = false;
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (owners[i] != nullptr) {
                read_some(*owners[i]);
                continue;
            }
            std::expected<std::optional<ExitStatus>, std::string> status = child->try_wait();
            if (!status) {
                failed = true;
            } else if (*status) {
                ended = true;
            }
        }
        if (failed) break;
    }
    // Time is up (or polling failed): the read ends close with `streams`, and the child,
    // killed if still there, goes to the spawner to be reaped.
    if (!ended) child->kill();
    return std::nullopt;
}

}  // namespace kestrava
