// The local-time stamps that name saved files: "2024-03-09_18-05-07".
#pragma once

#include <ctime>
#include <string>

#include "platform/file_time.h"

namespace kestrava {

// The broken-down local time of a wall-clock time stamp.
std::tm local_time(FileTime time);

// "{:04}-{:02}-{:02}_{:02}-{:02}-{:02}" of a local time.
std::string stamp_text(const std::tm& local);

// The stamp of a wall-clock time stamp in local time.
std::string local_stamp(FileTime time);

}  // namespace kestrava
