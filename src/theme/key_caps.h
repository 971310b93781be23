// The key-cap texts of a shortcut, one per chip: "Ctrl", "Alt", "Shift" for the set
// modifiers, in this order, then the key's name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrava {

std::vector<std::string> hotkey_key_caps(bool ctrl, bool alt, bool shift, std::uint32_t key);

}  // namespace kestrava
