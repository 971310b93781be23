// Parent links between processes, read from /proc: whether one process is another
// or descends from it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace kestrava {

// The parent pid in the text of /proc/PID/stat: the field after the state that
// follows the last ")" (the command name may hold spaces and parentheses).
std::optional<pid_t> parent_from_stat(std::string_view stat);

// True when `pid` is `root` or descends from it, by parent links up to pid 1 (at
// most 64 steps). A process that vanishes during the walk is not a descendant.
bool is_same_or_descendant(pid_t pid, pid_t root);

}  // namespace kestrava
