/*
 * Builds the chip texts of a shortcut: the set modifiers in fixed order, then the key, so Ctrl and
 * Shift with 0x78 give "Ctrl", "Shift", "F9".
 */
#include "theme/key_caps.h"

#include <array>
#include <utility>

#include "theme/formatters.h"

namespace kestrava {

namespace {

std::vector<std::string> collect_modifier_names(bool ctrl, bool alt, bool shift) {
    const std::array<std::pair<bool, const char*>, 3> modifiers{
        {{ctrl, "Ctrl"}, {alt, "Alt"}, {shift, "Shift"}}};
    std::vector<std::string> names;
    // Room for three modifiers and the key that hotkey_key_caps appends.
    names.reserve(4);
    for (const auto& [set, name] : modifiers) {
        if (set) names.emplace_back(name);
    }
    return names;
}

}  // namespace

std::vector<std::string> hotkey_key_caps(bool ctrl, bool alt, bool shift, std::uint32_t key) {
    std::vector<std::string> caps = collect_modifier_names(ctrl, alt, shift);
    caps.push_back(key_name(key));
    return caps;
}

}  // namespace kestrava
