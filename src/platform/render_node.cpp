/*
 * Picks a GPU render node by scanning a directory for entries with a numbered name, sorting them
 * by number and returning the first that this process can open read-write. A listing error ends
 * the scan without being reported, so a missing directory gives an empty string.
 */
#include "platform/render_node.h"

#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace kestrava {

std::string find_render_node_in(const std::filesystem::path& dir) {
    constexpr std::string_view kPrefix = "renderD";
    std::vector<std::pair<unsigned long, std::filesystem::path>> nodes;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(kPrefix) || name.size() == kPrefix.size()) continue;
        unsigned long number = 0;
        const char* first = name.data() + kPrefix.size();
        const char* last = name.data() + name.size();
        auto [end_of_number, parse_ec] = std::from_chars(first, last, number);
        // The whole tail must be a number that fits: "renderD12x" stops at the x and is skipped.
        if (parse_ec != std::errc{} || end_of_number != last) continue;
        nodes.emplace_back(number, it->path());
    }
    // Pairs compare by number first, so renderD9 comes before renderD128, which text order would
    // reverse.
    std::sort(nodes.begin(), nodes.end());
    for (const auto& [number, path] : nodes) {
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
        if (fd) return path.string();
    }
    return {};
}

std::string find_render_node() { return find_render_node_in("/dev/dri"); }

}  // namespace kestrava
