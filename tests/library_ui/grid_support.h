// Shared pieces of the library window tests: a view holding items (without
// FFmpeg, so no thumbnail is ever made), and the grid drawn in a page-sized
// scrolling area of the frame driver.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gallery/gallery_grid.h"
#include "gallery/gallery_view.h"
#include "gallery/library_item.h"
#include "library_ui/library_items.h"

namespace kestrava::test {

inline GalleryView view_of(std::vector<LibraryItem> items) {
    GalleryView view(std::nullopt);
    view.set_items(std::move(items));
    return view;
}

// The page's scrolling area, 1000 wide and 600 high unless told, scrolled to `scroll_y`; the
// grid's action goes to `action`.
inline void grid_in_page(GalleryView& view, std::optional<TileAction>& action,
                         const WatchLinkLookup& lookup = {}, std::optional<float> scroll_y = {},
                         float width = 1000, float height = 600) {
    ImGui::SetCursorScreenPos(ImVec2(16, 16));
    ImGui::BeginChild("page", ImVec2(width, height), false, ImGuiWindowFlags_NoScrollbar);
    if (scroll_y) ImGui::SetScrollY(*scroll_y);
    if (auto chosen = gallery_grid(view, lookup, kToday)) action = std::move(chosen);
    ImGui::EndChild();
}

}  // namespace kestrava::test
