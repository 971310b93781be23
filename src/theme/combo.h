// The program's combo box: a framed box that shows the current choice with a
// chevron and opens a list of entries, the entry widget of such lists, and the
// measuring helper of option texts.
#pragma once

#include <imgui.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "theme/fonts.h"

namespace kestrava {

// Draws a combo box keyed by `id` (a constant of the caller, never displayed
// text), `width` wide, showing `selected` as it stands. While its list is open,
// `options` draws the entries (`combo_entry`). Returns whether
// the list is open in this pass.
bool themed_combo(std::string_view id, std::string_view selected, float width,
                  const std::function<void()>& options);

// The popup id of the list `themed_combo(id, …)` opens in the current window and id
// scope, for opening it from code (`ImGui::OpenPopupEx`) before the box is drawn.
ImGuiID combo_popup_id(std::string_view id);

// One entry of an open combo list: true when clicked, which closes the list.
bool combo_entry(std::string_view text, bool selected);

// The chevron at the right end of a combo box: down while the list is closed, up
// while it is open.
void combo_chevron(ImDrawList* painter, ImVec2 icon_min, ImVec2 icon_max, bool open);

// The sizes of the texts laid out without wrapping, in order.
std::vector<ImVec2> layout_option_texts(Family family, float points,
                                        std::span<const std::string_view> texts);

}  // namespace kestrava
