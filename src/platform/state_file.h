// Reading a small state file of the program (config.json, the YouTube files) whole:
// opened without blocking and accepted only as a regular file, so a FIFO or a device
// put in its place cannot hold up the start.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace kestrava {

struct StateFileError {
    bool missing = false;  // ENOENT or ENOTDIR: there is no such file
    int error = 0;         // the errno; EISDIR for a folder, EINVAL for another non-file
};

std::expected<std::string, StateFileError> read_state_file(const std::filesystem::path& path);

}  // namespace kestrava
