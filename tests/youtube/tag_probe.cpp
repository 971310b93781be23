/*
 * Reads a file's tag through a getfattr child process, and reads or sets its modification time
 * through system calls.
 */
#include "youtube/tag_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"

namespace kestrava::test {

std::optional<std::string> getfattr_tag(const std::filesystem::path& file) {
    auto child =
        spawn(Command{.program = "/usr/bin/getfattr",
                      .args = {"-n", "user.lanternal.youtube", "--only-values", file.native()},
                      .out = Stdio::Pipe});
    if (!child) {
        ADD_FAILURE() << child.error();
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    // The pipe is emptied before the wait: a child blocked on a full pipe would never exit. An
    // interrupted read is tried again; end of data or another error ends the loop.
    while (true) {
        const ssize_t got = ::read(child->stdout_fd(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    const auto status = child->wait();
    if (!status || !status->success()) return std::nullopt;
    return out;
}

LastWrite last_write(const std::filesystem::path& file) {
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
    return LastWrite{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

LastWrite set_old_last_write(const std::filesystem::path& file) {
    const timespec times[2] = {{1'600'000'000, 123'456'700}, {1'600'000'000, 123'456'700}};
    EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
    // Read back instead of returning the constant, so that a file system with coarser timestamps
    // still compares equal later.
    return last_write(file);
}

}  // namespace kestrava::test
