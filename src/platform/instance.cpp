/*
 * Lets one running instance hold a lock and lets later ones ask it to show itself. A folder is
 * chosen first, then claim_instance tries the lock in it: the holder starts an InstanceListener on
 * a socket in that folder, and a second instance calls send_show there. The listener's thread
 * accepts connections one at a time, and an eventfd wakes it when it has to end.
 */
#include "platform/instance.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/os_error.h"

namespace kestrava {

namespace {

constexpr std::size_t kMaxMessage = 16;
constexpr int kReadLimitMs = 1000;

// lstat does not follow links, so a symbolic link fails the directory test even when it leads to a
// good folder. Any group or other permission bit fails too: 0700 passes, 0750 does not.
bool private_dir(const std::filesystem::path& dir) {
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool is_dir(const std::filesystem::path& dir) {
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

constexpr std::string_view kSocketName = "instance.sock";

std::filesystem::path socket_file(const std::filesystem::path& folder) {
    return folder / kSocketName;
}

bool fill_address(sockaddr_un& addr, std::string_view text) {
    // One byte is kept for the terminating zero: of the 108 bytes, a path may fill 107.
    if (text.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, text.data(), text.size());
    addr.sun_path[text.size()] = '\0';
    return true;
}

// How <folder>/instance.sock is named in a socket address: by its path when that
// fits the address's 108 bytes, else through an open descriptor of the folder
// (/proc/self/fd/N/instance.sock), so that a deep runtime or data folder works as
// well. The descriptor must stay open while the address is used.
struct SocketPlace {
    // Stays empty when the plain path fits.
    UniqueFd folder;
    sockaddr_un address{};
};

std::expected<SocketPlace, std::string> socket_place(const std::filesystem::path& folder) {
    SocketPlace place;
    if (fill_address(place.address, socket_file(folder).native())) return place;
    // O_PATH is enough, as the descriptor serves only as a starting point for path lookup. With
    // descriptor 7 the name is /proc/self/fd/7/instance.sock, 29 bytes however deep the folder
    // lies.
    place.folder = UniqueFd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!place.folder) return std::unexpected(folder.string() + ": " + os_error_text(errno));
    const std::string through_fd =
        fmt::format("/proc/self/fd/{}/{}", place.folder.get(), kSocketName);
    if (!fill_address(place.address, through_fd)) {
        return std::unexpected(folder.string() + ": путь слишком длинный для сокета");
    }
    return place;
}

}  // namespace

std::optional<std::filesystem::path> runtime_instance_folder(
    std::optional<std::string_view> runtime_dir) {
    if (!runtime_dir || runtime_dir->empty() || runtime_dir->front() != '/') return std::nullopt;
    const std::filesystem::path dir = std::filesystem::path(*runtime_dir) / "kestrava";
    // An existing entry is accepted here because private_dir then checks what it really is, who
    // owns it and its permissions.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!private_dir(dir)) return std::nullopt;
    return dir;
}

std::optional<std::filesystem::path> instance_folder(
    std::optional<std::string_view> runtime_dir,
    const std::function<std::filesystem::path()>& data_folder) {
    if (auto dir = runtime_instance_folder(runtime_dir)) return dir;
    // Asked for only when the runtime folder cannot be used, so the callback does not run
    // otherwise.
    std::filesystem::path data = data_folder();
    if (!data.empty() && is_dir(data)) return data;
    return std::nullopt;
}

// The lock, not the file's existence, marks the first instance: the kernel drops it when the
// process ends, even by a crash, so a leftover file does no harm. On failure `problem` holds the
// reason and the role keeps its default.
InstanceClaim claim_instance(const std::optional<std::filesystem::path>& folder) {
    InstanceClaim claim;
    if (!folder) {
        claim.problem = "no folder for the instance lock";
        return claim;
    }
    const auto lock_path = *folder / "instance.lock";
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor and holding the
    // lock after this process is gone.
    UniqueFd fd(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
        claim.problem = lock_path.string() + ": " + os_error_text(errno);
        return claim;
    }
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            claim.role = InstanceRole::Second;
            claim.folder = *folder;
            return claim;
        }
        claim.problem = lock_path.string() + ": " + os_error_text(errno);
        return claim;
    }
    claim.role = InstanceRole::First;
    claim.folder = *folder;
    // The claim must be kept for as long as this instance is the first; closing the descriptor
    // releases the lock.
    claim.lock = std::move(fd);
    return claim;
}

// Best effort: each failure is dropped silently. `place` has to live until connect returns, since
// the address may go through its open folder.
void send_show(const std::filesystem::path& folder) {
    const auto place = socket_place(folder);
    if (!place) return;
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return;
    // On Linux this limit also covers connect, which would otherwise block while the listener's
    // queue is full.
    timeval limit{.tv_sec = 1, .tv_usec = 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&place->address),
                sizeof place->address) != 0) {
        return;
    }
    static constexpr char kMessage[] = "show\n";
    // Sends the 5 bytes without the terminating zero. MSG_NOSIGNAL turns a closed peer into an
    // error instead of SIGPIPE, and closing `fd` on return gives the end of stream that serve
    // waits for.
    [[maybe_unused]] const ssize_t n = send(fd.get(), kMessage, sizeof kMessage - 1, MSG_NOSIGNAL);
}

bool is_show_message(std::string_view bytes) { return bytes == "show" || bytes == "show\n"; }

std::expected<std::unique_ptr<InstanceListener>, std::string> InstanceListener::start(
    const std::filesystem::path& folder, std::function<void()> on_show) {
    const auto path = socket_file(folder);
    const auto place = socket_place(folder);
    if (!place) return std::unexpected(place.error());
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(os_error_text(errno));
    // bind fails if the file exists, so a leftover from an earlier run is removed. The caller must
    // therefore hold the instance lock, or this would cut off a running listener.
    unlink(path.c_str());
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&place->address), sizeof place->address) !=
            0 ||
        listen(fd.get(), 8) != 0) {
        return std::unexpected(path.string() + ": " + os_error_text(errno));
    }
    UniqueFd stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop) return std::unexpected(os_error_text(errno));
    std::unique_ptr<InstanceListener> listener(
        new InstanceListener(path, std::move(fd), std::move(stop), std::move(on_show)));
    // Started only once the object is complete. The raw pointer stays valid when the unique_ptr is
    // moved, because the object itself does not move.
    listener->thread_ = std::thread([raw = listener.get()] { raw->run(); });
    return listener;
}

InstanceListener::InstanceListener(std::filesystem::path socket_path, UniqueFd socket,
                                   UniqueFd stop, std::function<void()> on_show)
    : socket_path_(std::move(socket_path)),
      socket_(std::move(socket)),
      stop_(std::move(stop)),
      on_show_(std::move(on_show)) {}

// The eventfd is never read, so it stays readable and ends the wait in both run and serve. The
// join keeps the members alive until the thread is done; for that reason the listener must not be
// destroyed from on_show, which runs on that same thread.
InstanceListener::~InstanceListener() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(stop_.get(), &one, sizeof one);
    if (thread_.joinable()) thread_.join();
}

void InstanceListener::run() {
    // An exception leaving a thread's function would terminate the process; caught here, one
    // thrown by on_show ends just the listening.
    try {
        for (;;) {
            pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                std::fprintf(stderr, "instance listener: %s\n", os_error_text(errno).c_str());
                return;
            }
            // Checked before the socket, so waiting connections do not delay the end.
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & POLLIN) == 0) continue;
            UniqueFd connection(accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection) serve(std::move(connection));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "instance listener: %s\n", e.what());
    }
}

void InstanceListener::serve(UniqueFd connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel supplies the peer's user id, so it does not rest on anything the sender writes.
    if (getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != getuid()) {
        return;
    }
    // At most 16 bytes and the end of the stream, all within one second.
    char buffer[kMaxMessage];
    std::size_t used = 0;
    // One fixed deadline for the whole message: a sender that trickles bytes does not gain a new
    // second with each.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadLimitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd fds[2] = {{connection.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
        const int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || fds[1].revents != 0) return;
        // With no room left, recv would return 0 and look like the end of the stream.
        if (used == kMaxMessage) return;  // more than 16 bytes
        // Does not block even if poll's report proves empty; EAGAIN goes back to poll and the
        // remaining time.
        const ssize_t n = recv(connection.get(), buffer + used, kMaxMessage - used, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    // Reached only after the sender has closed its side, so "sho" and "w\n" arriving apart still
    // count as one message.
    if (is_show_message(std::string_view(buffer, used)) && on_show_) on_show_();
}

}  // namespace kestrava
