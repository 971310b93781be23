/*
 * Answers ancestry questions by climbing parent links, reading /proc afresh at each step. The walk
 * is not a snapshot: processes may end while it runs, and an unreadable or malformed stat ends it
 * with false.
 */
#include "platform/process_tree.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <string>

namespace kestrava {

// For "7 (a) b) S 45 7 0" the last ")" leaves " S 45 7 0"; skipping the state leaves "45 7 0", and
// the parent is 45.
std::optional<pid_t> parent_from_stat(std::string_view stat) {
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = stat.substr(close + 1);
    // " S 45 ..."
    if (rest.size() < 2 || rest[0] != ' ') return std::nullopt;
    rest.remove_prefix(1);
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(space + 1);
    const std::size_t end = rest.find(' ');
    if (end == std::string_view::npos) return std::nullopt;  // truncated
    const std::string_view field = rest.substr(0, end);
    pid_t parent = 0;
    const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), parent);
    // The whole field must be a number: "4x" stops early and is refused.
    if (ec != std::errc{} || ptr != field.data() + field.size() || parent < 0) return std::nullopt;
    return parent;
}

namespace {

std::optional<pid_t> parent_of(pid_t pid) {
    const std::string path = fmt::format("/proc/{}/stat", pid);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::array<char, 1024> buffer{};
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    if (got <= 0) return std::nullopt;
    return parent_from_stat(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
}

}  // namespace

bool is_same_or_descendant(pid_t pid, pid_t root) {
    if (pid <= 0 || root <= 0) return false;
    pid_t current = pid;
    // Step 0 tests the pid itself, so the root may be up to 64 links above. The bound ends the
    // walk even if links change meanwhile.
    for (int step = 0; step <= 64; ++step) {
        if (current == root) return true;
        if (current <= 1) return false;
        const auto parent = parent_of(current);
        if (!parent) return false;
        current = *parent;
    }
    return false;
}

}  // namespace kestrava
