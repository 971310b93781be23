// The upload privacy choice the player's upload form, the upload confirmation and
// the cloud settings show: the program's combo box over the three privacy values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

// The three privacy entries of an open combo list; a click stores the chosen value.
void privacy_options(std::string& value);

// A combo box of the three privacy values keyed by `id`, `width` wide, showing the
// label of `current` ("По ссылке" for anything unknown); the chosen value in the
// pass in which the user picks one that differs from `current`.
std::optional<std::string> privacy_combo(std::string_view id, std::string_view current,
                                         float width);

}  // namespace kestrava
