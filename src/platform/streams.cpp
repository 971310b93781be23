#include "platform/streams.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace kestrava {
namespace {

// A read-only descriptor of a regular file, never of a link, FIFO or device;
// -1 otherwise. O_NONBLOCK keeps a FIFO from blocking the open.
int open_regular(const std::filesystem::path& path) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// "user." + name as a C string; false when that is no valid attribute name.
using AttributeName = std::array<char, XATTR_NAME_MAX + 1>;
bool attribute_name(std::string_view name, AttributeName& out) {
    constexpr std::string_view kNamespace = "user.";
    if (name.empty() || name.find('\0') != std::string_view::npos ||
        kNamespace.size() + name.size() >= out.size()) {
        return false;
    }
    std::memcpy(out.data(), kNamespace.data(), kNamespace.size());
    std::memcpy(out.data() + kNamespace.size(), name.data(), name.size());
    out[kNamespace.size() + name.size()] = '\0';
    return true;
}

// The whole value through `get(buffer, size)`, a getxattr call of one file and
// attribute; none when it fails.
template <typename Get>
std::optional<std::string> read_attribute(Get get) {
    // A filesystem block holds most values: one call, no size query.
    char first[4096];
    const ssize_t got = get(first, sizeof first);
    if (got >= 0) return std::string(first, static_cast<std::size_t>(got));
    std::string value;
    while (errno == ERANGE) {
        // Larger than the first buffer: ask the size, then read; a value that
        // grew in between gives ERANGE again.
        const ssize_t size = get(nullptr, 0);
        if (size < 0) return std::nullopt;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t again = get(value.data(), value.size());
        if (again >= 0) {
            value.resize(static_cast<std::size_t>(again));
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

bool write_stream(const std::filesystem::path& path, std::string_view name,
                  std::string_view bytes) {
    AttributeName attr;
    if (!attribute_name(name, attr)) return false;
    const UniqueFd fd(open_regular(path));
    if (fd.get() < 0) return false;
    return ::fsetxattr(fd.get(), attr.data(), bytes.data(), bytes.size(), 0) == 0;
}

std::optional<std::string> read_stream(const std::filesystem::path& path, std::string_view name) {
    AttributeName attr;
    if (!attribute_name(name, attr)) return std::nullopt;
    const UniqueFd fd(open_regular(path));
    if (fd.get() < 0) return std::nullopt;
    return read_attribute([&](void* buffer, std::size_t size) {
        return ::fgetxattr(fd.get(), attr.data(), buffer, size);
    });
}

bool remove_stream(const std::filesystem::path& path, std::string_view name) {
    AttributeName attr;
    if (!attribute_name(name, attr)) return false;
    const UniqueFd fd(open_regular(path));
    if (fd.get() < 0) return false;
    return ::fremovexattr(fd.get(), attr.data()) == 0;
}

std::optional<std::string> read_stream_by_path(const std::filesystem::path& path,
                                               std::string_view name) {
    AttributeName attr;
    if (!attribute_name(name, attr)) return std::nullopt;
    return read_attribute([&](void* buffer, std::size_t size) {
        return ::lgetxattr(path.c_str(), attr.data(), buffer, size);
    });
}

}  // namespace kestrava
