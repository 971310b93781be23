#include "platform/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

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

class Fd {
   public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

   private:
    int fd_;
};

std::string attribute_name(std::string_view name) {
    std::string attr = "user.";
    attr.append(name);
    return attr;
}

}  // namespace

bool write_stream(const std::filesystem::path& path, std::string_view name,
                  std::string_view bytes) {
    const Fd fd(open_regular(path));
    if (fd.get() < 0) return false;
    const std::string attr = attribute_name(name);
    return ::fsetxattr(fd.get(), attr.c_str(), bytes.data(), bytes.size(), 0) == 0;
}

std::optional<std::string> read_stream(const std::filesystem::path& path, std::string_view name) {
    const Fd fd(open_regular(path));
    if (fd.get() < 0) return std::nullopt;
    const std::string attr = attribute_name(name);
    std::string value;
    // Most values fit a small first buffer: one call instead of a size query.
    value.resize(256);
    for (;;) {
        const ssize_t got = ::fgetxattr(fd.get(), attr.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE) return std::nullopt;
        // The value grew past the buffer: ask its size and try again.
        const ssize_t size = ::fgetxattr(fd.get(), attr.c_str(), nullptr, 0);
        if (size < 0) return std::nullopt;
        value.resize(static_cast<std::size_t>(size) + 1);
    }
}

}  // namespace kestrava
