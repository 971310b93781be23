// Copying a file's bytes into a new file: the target is created exclusively and
// removed again when the copy fails, so a failed copy never leaves a shorter file
// under the target's name.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace kestrava {

// Copies `from` into the new file `to` (mode 0644), with copy_file_range where the
// kernel allows it, else read and write. An existing `to` is an error (and is left
// alone). On any other failure `to` is deleted. The error is the system's text.
std::expected<void, std::string> copy_to_new_file(const std::filesystem::path& from,
                                                  const std::filesystem::path& to);

}  // namespace kestrava
