// Looking at media files from outside the program in the tag tests: the tag as
// getfattr prints it, and the file's last-write time.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrava::test {

// `getfattr -n user.lanternal.youtube --only-values FILE`'s output; none when it
// fails (no such attribute, no file).
std::optional<std::string> getfattr_tag(const std::filesystem::path& file);

struct LastWrite {
    std::time_t seconds = 0;
    long nanoseconds = 0;
    bool operator==(const LastWrite&) const = default;
};

// The file's last-write time; aborts the test when it cannot be read.
LastWrite last_write(const std::filesystem::path& file);

// Sets the file's last-write time well in the past, so that a change by a tag
// write cannot hide within the clock's step, and gives it.
LastWrite set_old_last_write(const std::filesystem::path& file);

}  // namespace kestrava::test
