// The GPU render node a VA-API encoder runs on.
#pragma once

#include <filesystem>
#include <string>

namespace kestrava {

// The lowest-numbered "renderD<N>" entry of `dir` that opens read-write, as a full path;
// empty when there is none.
std::string find_render_node_in(const std::filesystem::path& dir);

// find_render_node_in("/dev/dri").
std::string find_render_node();

}  // namespace kestrava
