// One running instance per user: an flock'ed lock file in a private folder, and a
// Unix socket beside it through which a second start asks the first to show its
// window. The lock descriptor is never closed; every descriptor here is
// close-on-exec, so no child process can hold the guard.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/unique_fd.h"

namespace kestrava {

// <runtime>/kestrava when $XDG_RUNTIME_DIR is absolute and that folder is (or is
// made) a private directory of ours: not a link, our uid, no group or other bits.
std::optional<std::filesystem::path> runtime_instance_folder(
    std::optional<std::string_view> runtime_dir);

// The private runtime folder, else the folder data_folder() gives (run only then);
// none when neither is a directory.
std::optional<std::filesystem::path> instance_folder(
    std::optional<std::string_view> runtime_dir,
    const std::function<std::filesystem::path()>& data_folder);

enum class InstanceRole {
    First,      // we hold the lock
    Second,     // another instance holds it
    Unguarded,  // no folder or no lock: run without the guard
};

struct InstanceClaim {
    InstanceRole role = InstanceRole::Unguarded;
    std::filesystem::path folder;  // where the lock and socket are; empty when unguarded
    UniqueFd lock;                 // held by the first instance
    std::string problem;           // why the guard is missing, for stderr
};

// Opens <folder>/instance.lock (O_NOFOLLOW, 0600) and takes the exclusive lock
// without waiting.
InstanceClaim claim_instance(const std::optional<std::filesystem::path>& folder);

// The second start's message: connects to <folder>/instance.sock and writes
// "show\n" (1 s send limit), awaiting no answer. Failures are silent. A folder of
// any length is reached (see InstanceListener::start).
void send_show(const std::filesystem::path& folder);

// Exactly "show", optionally followed by one "\n".
bool is_show_message(std::string_view bytes);

// The first instance's listener: one long-lived thread that serves one connection
// at a time (the peer's uid must be ours; at most 16 bytes within 1 s, then end of
// stream) and calls on_show for each valid request.
class InstanceListener {
   public:
    // Replaces a stale socket and listens. A path too long for a socket address is
    // bound through an open descriptor of the folder instead. Fails when the socket
    // cannot be bound.
    static std::expected<std::unique_ptr<InstanceListener>, std::string> start(
        const std::filesystem::path& folder, std::function<void()> on_show);
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    const std::filesystem::path& socket_path() const { return socket_path_; }

   private:
    InstanceListener(std::filesystem::path socket_path, UniqueFd socket, UniqueFd stop,
                     std::function<void()> on_show);
    void run();
    void serve(UniqueFd connection);

    std::filesystem::path socket_path_;
    UniqueFd socket_;
    UniqueFd stop_;  // eventfd: written to end the thread
    std::function<void()> on_show_;
    std::thread thread_;
};

}  // namespace kestrava
