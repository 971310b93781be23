// Where the running program lives.
#pragma once

#include <filesystem>

namespace kestrava {

// The folder of the running executable (parent of /proc/self/exe); empty when it
// cannot be determined.
std::filesystem::path exe_dir();

}  // namespace kestrava
