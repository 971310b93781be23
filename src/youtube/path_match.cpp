#include "youtube/path_match.h"

#include <functional>
#include <string_view>
#include <vector>

namespace kestrava {
namespace {

// The components of a path: split at "/", without empty and "." ones; a leading
// "/" is kept as a component of its own so "/a" and "a" differ.
std::vector<std::string_view> components(const std::string& text) {
    std::vector<std::string_view> parts;
    if (!text.empty() && text.front() == '/') parts.emplace_back("/");
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view part(text.data() + start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

}  // namespace

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
    return components(a.native()) == components(b.native());
}

std::size_t path_match_hash(const std::filesystem::path& path) {
    std::size_t hash = 0;
    for (const std::string_view part : components(path.native())) {
        hash = hash * 1099511628211ULL ^ std::hash<std::string_view>{}(part);
    }
    return hash;
}

bool path_inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
    const auto outer = components(folder.native());
    const auto inner = components(path.native());
    if (outer.size() > inner.size()) return false;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        if (outer[i] != inner[i]) return false;
    }
    return true;
}

}  // namespace kestrava
