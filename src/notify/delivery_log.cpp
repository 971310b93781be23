#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "notify/default_delivery.h"

namespace kestrava {

namespace {

// One write(2) for the whole line: no stdio lock shared with other threads'
// messages, and lines from different threads never interleave.
void write_line(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void log_toast_line(const ToastRequest& toast) {
    fmt::memory_buffer line;
    fmt::format_to(std::back_inserter(line), "kestrava: toast #{} [{}] ", toast.number,
                   toast_kind_name(toast.kind));
    line.reserve(line.size() + toast.text.size() + 1);
    for (char c : toast.text) {
        if (c == '\n') {
            line.append(std::string_view(" / "));
        } else {
            line.push_back(c);
        }
    }
    line.push_back('\n');
    write_line(line.data(), line.size());
}

void log_tone_line(bool success) {
    const std::string_view line =
        success ? "kestrava: tone [success]\n" : "kestrava: tone [failure]\n";
    write_line(line.data(), line.size());
}

}  // namespace kestrava
