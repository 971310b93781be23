#include "platform/program_paths.h"

#include <unistd.h>

#include <string>

namespace kestrava {

std::filesystem::path exe_dir() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            break;
        }
        // The link text may have been cut: try again with more room.
        buffer.resize(buffer.size() * 2);
    }
    const std::filesystem::path exe(buffer);
    if (!exe.is_absolute()) return {};
    return exe.parent_path();
}

}  // namespace kestrava
