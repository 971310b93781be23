/*
 * Converts a stored time through the system's time zone into zero-padded text.
 */
#include "gallery/local_stamp.h"

#include <fmt/core.h>

namespace kestrava {

std::tm local_time(FileTime time) {
    const timespec ts = timespec_from_file_time(time);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    return local;
}

std::string stamp_text(const std::tm& local) {
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 give "2024-03".
    return fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", local.tm_year + 1900,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::string local_stamp(FileTime time) { return stamp_text(local_time(time)); }

}  // namespace kestrava
