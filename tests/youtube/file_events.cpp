/*
 * Watches one folder through a non-blocking inotify descriptor and counts by file name the renames
 * that land in it. The kernel queues events between calls, and take() drains that queue, so a call
 * reports only what came after the one before.
 */
#include "youtube/file_events.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrava::test {

FileReplacements::FileReplacements(const std::filesystem::path& folder)
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << std::strerror(errno);
    EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO), 0) << folder;
}

FileReplacements::~FileReplacements() {
    if (fd_ >= 0) ::close(fd_);
}

std::map<std::string, int> FileReplacements::take() {
    std::map<std::string, int> counts;
    // Events are read in place through a cast, so the buffer needs the alignment of inotify_event.
    alignas(inotify_event) char buffer[16384];
    while (true) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // On an empty queue the non-blocking read fails with EAGAIN, which ends the loop here.
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // A companion ".tmp" is created, then moved over the file.
            if (event->len > 0 && (event->mask & IN_MOVED_TO)) ++counts[event->name];
            // Events vary in size: `len` counts the name and its padding, and is 0 when there is
            // no name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return counts;
}

}  // namespace kestrava::test
