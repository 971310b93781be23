// The player page's rounded cards: content laid out inside inner margins across
// the available width, with the card painted behind it once its height is known.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

#include "theme/color.h"

namespace kestrava {

struct PageCardLook {
    Color fill;
    std::optional<Color> stroke;  // 1 point wide
    float radius = 8;
    float margin_x = 0;  // left and right
    float margin_y = 0;  // top and bottom
};

// Opens the card at the cursor of the current window; the content drawn during
// the object's life goes inside it. The destructor paints the card behind the
// content and moves the cursor below it.
class PageCard {
   public:
    explicit PageCard(const PageCardLook& look);
    ~PageCard();
    PageCard(const PageCard&) = delete;
    PageCard& operator=(const PageCard&) = delete;

   private:
    PageCardLook look_;
    ImGuiWindow* window_ = nullptr;
    ImDrawListSplitter splitter_;
    ImVec2 top_left_;
    float right_ = 0;
    float saved_content_right_ = 0;
    float saved_work_right_ = 0;
};

}  // namespace kestrava
