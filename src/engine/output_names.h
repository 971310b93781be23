// Output files that never overwrite anything: a free name reserved by creating its
// ".part" companion, and the companion turned into the final file once written.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

struct OutputPair {
    std::filesystem::path final_path;  // <folder>/<stem>.mp4 or <folder>/<stem>_<n>.mp4
    std::filesystem::path part_path;   // the final path with ".part" appended, created empty
};

// Tries <stem>.mp4, then <stem>_2.mp4 ... <stem>_999.mp4: the first name under which
// nothing exists and whose companion can be created exclusively. None after 999.
std::optional<OutputPair> unique_output_path(const std::filesystem::path& folder,
                                             std::string_view stem);

// With a failure: deletes the companion and gives the failure back. Otherwise gives
// the companion its final name without replacing anything: a rename (three tries,
// 300 ms apart), else a hard link, else a copy into a new file (removed again when the
// copy fails). Only the copy's error reaches the caller:
// "файл записан, но не переименован: <part> (<error>)", and the companion stays.
std::expected<void, std::string> finish_part_file(std::optional<std::string> failure,
                                                  const std::filesystem::path& part,
                                                  const std::filesystem::path& final_path);

}  // namespace kestrava
