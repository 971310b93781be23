#include "gallery/run_with_timeout.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <utility>

#include "platform/unique_fd.h"

namespace kestrava {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr auto kLongestLimit = std::chrono::hours(24 * 365);

struct Stream {
    UniqueFd fd;
    std::string data;
};

// Outputs at most this long get storage of their own size at the end.
constexpr std::size_t kShrinkBelow = std::size_t{1} << 20;

constexpr std::uintptr_t kPrefaultStep = std::uintptr_t{1} << 20;

// When a read into the output at `bytes + size` is about to cross into the next 1 MiB of
// its reserved room, makes that step's pages present in one call: page by page, the
// faults cost more than the copying itself. The room holds kChildOutputKeep bytes.
void prefault(char* bytes, std::size_t size, std::size_t want) {
    const auto from = reinterpret_cast<std::uintptr_t>(bytes + size);
    const std::uintptr_t step = (from + want - 1) & ~(kPrefaultStep - 1);
    if (step < from) return;  // this read stays inside a step made present before
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t room_end =
        (reinterpret_cast<std::uintptr_t>(bytes) + kChildOutputKeep) & ~(page - 1);
    const std::uintptr_t step_end = std::min(step + kPrefaultStep, room_end);
    if (step_end > step) {
        madvise(reinterpret_cast<void*>(step), step_end - step, MADV_POPULATE_WRITE);
    }
}

// One read from a readable pipe. The first bytes go through `sink`, and then the output
// reserves room for everything it may keep: address space only, each page touched once as
// bytes arrive and never copied to grow. Bytes past the limit are read into `sink` and
// dropped. The pipe is closed at its end or on a read error (which shortens that output).
void read_some(Stream& stream, std::span<char> sink) {
    std::string& data = stream.data;
    ssize_t n = 0;
    if (data.empty() || data.size() >= kChildOutputKeep) {
        n = read(stream.fd.get(), sink.data(), sink.size());
        if (n > 0 && data.empty()) {
            data.reserve(kChildOutputKeep);
            data.append(sink.data(), std::min(kChildOutputKeep, static_cast<std::size_t>(n)));
        }
    } else {
        const std::size_t old_size = data.size();
        const std::size_t want = std::min(sink.size(), kChildOutputKeep - old_size);
        data.resize_and_overwrite(old_size + want, [&](char* bytes, std::size_t) {
            prefault(bytes, old_size, want);
            n = read(stream.fd.get(), bytes + old_size, want);
            return old_size + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
        });
    }
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        stream.fd.reset();
        if (data.size() < kShrinkBelow) data.shrink_to_fit();
    }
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
    // A limit beyond any real use must not overflow the clock.
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::min(limit, std::chrono::duration_cast<std::chrono::nanoseconds>(kLongestLimit));

    std::array<Stream, 2> streams{Stream{child->take_stdout(), {}},
                                  Stream{child->take_stderr(), {}}};
    for (Stream& stream : streams) fcntl(stream.fd.get(), F_SETFL, O_NONBLOCK);
    const auto buffer = std::make_unique_for_overwrite<char[]>(kReadChunk);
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
                read_some(*owners[i], {buffer.get(), kReadChunk});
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
