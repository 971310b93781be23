// run_with_timeout: runs a short-lived child (FFmpeg probes, thumbnails, previews) and
// collects its standard output and standard error, giving up at a time limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/process.h"

namespace kestrava {

struct ChildOutput {
    std::string out;
    std::string err;
};

// Of each stream only the first this many bytes are kept; the rest is read and dropped.
inline constexpr std::size_t kChildOutputKeep = std::size_t{32} << 20;

// Starts the command with stdin on /dev/null and both outputs on pipes, and returns both
// outputs once the child has ended and both pipes are closed. Gives none when the child
// cannot start, when the limit (counted from the child's start) passes first (the child is
// killed; a grandchild still holding a pipe cannot hold the call) or when polling fails.
// The exit code is not looked at. Blocks the calling thread: never call it on the UI thread.
std::optional<ChildOutput> run_with_timeout(Command command, std::chrono::nanoseconds limit);

}  // namespace kestrava
