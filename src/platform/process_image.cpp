/*
 * Finds the path and file name to show for a pid. The exe link is read first, and the command line
 * only if that link names a Wine preloader; process_image_from() then works on those bytes alone,
 * without touching /proc.
 */
#include "platform/process_image.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/text.h"
#include "platform/unique_fd.h"

namespace kestrava {

namespace {

constexpr std::size_t kCmdlineCap = 64 * 1024;
// The kernel adds this to the link text once the program file has been unlinked, for example by an
// update.
constexpr std::string_view kDeleted = " (deleted)";

// Text without a separator comes back whole; text ending in one gives an empty result.
std::string_view after_last(std::string_view text, std::string_view separators) {
    const std::size_t cut = text.find_last_of(separators);
    return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

std::optional<std::string> read_link(const std::string& path) {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    // readlink cuts silently, so a completely filled buffer may hold a shortened path and is
    // refused.
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::nullopt;
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

std::string read_capped(const std::string& path, std::size_t cap) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    std::string out;
    char buf[8192];
    while (out.size() < cap) {
        // The last read is trimmed to the room left, so the result cannot exceed the cap.
        const ssize_t n = ::read(fd.get(), buf, std::min(sizeof buf, cap - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace

bool is_wine_preloader(std::string_view exe_link) {
    if (exe_link.ends_with(kDeleted)) exe_link.remove_suffix(kDeleted.size());
    const std::string_view base = after_last(exe_link, "/");
    return base == "wine-preloader" || base == "wine64-preloader";
}

std::optional<ProcessImage> process_image_from(std::string_view exe_link,
                                               std::string_view cmdline) {
    if (exe_link.ends_with(kDeleted)) exe_link.remove_suffix(kDeleted.size());
    if (exe_link.empty()) return std::nullopt;
    if (is_wine_preloader(exe_link)) {
        // Arguments in cmdline are separated by NUL bytes, so argv[0] ends at the first one. An
        // empty command line gives an empty argv[0] and falls through to the preloader's own path.
        const std::string argv0 = lossy_utf8(cmdline.substr(0, cmdline.find('\0')));
        if (!argv0.empty()) return ProcessImage{argv0, std::string(after_last(argv0, "/\\"))};
    }
    std::string path = lossy_utf8(exe_link);
    std::string exe(after_last(path, "/"));
    return ProcessImage{std::move(path), std::move(exe)};
}

std::optional<ProcessImage> read_process_image(std::uint32_t pid) {
    const std::string dir = fmt::format("/proc/{}/", pid);
    const std::optional<std::string> link = read_link(dir + "exe");
    if (!link) return std::nullopt;
    std::string cmdline;
    if (is_wine_preloader(*link)) cmdline = read_capped(dir + "cmdline", kCmdlineCap);
    return process_image_from(*link, cmdline);
}

}  // namespace kestrava
