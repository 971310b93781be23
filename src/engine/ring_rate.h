// The live ring's write rate, measured from its segment files: the finished
// segments' bytes over the time between the first and the second-to-last write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/file_time.h"

namespace kestrava {

struct RingFile {
    FileTime modified = 0;
    std::uint64_t size = 0;
};

// Files of 4096 bytes or less are not segments worth counting. With fewer than
// three counted files, or when the first and the second-to-last (by time) were
// written within 1 s, there is no rate. The newest file is the one being written
// and the oldest only marks the start, so neither adds bytes.
std::optional<double> ring_rate_of(std::vector<RingFile> files);

// The regular files directly in the folder; entries that cannot be read are
// skipped. None when the folder cannot be listed.
std::optional<std::vector<RingFile>> list_ring_files(const std::filesystem::path& folder);

}  // namespace kestrava
