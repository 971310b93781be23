/*
 * Draws a horizontally scrolling child window of tiles and handles its input in an order that
 * differs from the painting order. The arrow buttons are sensed first, then the tiles, then a
 * cover over the rest, while the arrows are painted last. Wheel and button movement is summed into
 * one amount, kept in ImGui's storage and applied on the following pass. The same storage
 * remembers which file was open, so centring happens on a change of file and does not fight the
 * user's own scrolling.
 */
#include "gallery/gallery_strip.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "gallery/gallery_view.h"
#include "gallery/grid_layout.h"
#include "theme/color.h"
#include "theme/fonts.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

namespace {

constexpr float kCorner = 6;
constexpr Color kOpenGreen{76, 183, 130, 255};
constexpr Color kBadgeFill{0, 0, 0, 190};
constexpr Color kDim{0, 0, 0, 70};

// What the strip keeps between passes under its id: the file that was open when it
// was last drawn (as a hash of the path's bytes) and a scroll still to apply.
struct StripMemory {
    ImGuiID strip = 0;
    // Empty until the strip has been drawn once, which a hash of 0 could not express.
    std::optional<ImGuiID> centred;
    // In pixels; a positive amount moves towards the start of the strip.
    float pending_scroll = 0;
};

ImGuiID path_hash(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    return ImHashData(bytes.data(), bytes.size());
}

// Each key is hashed with the strip's id as seed, so several strips in one window keep separate
// values. The storage belongs to the current window, so reading and writing must both happen
// outside the child window.
StripMemory read_strip_memory(ImGuiID strip) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    StripMemory memory;
    memory.strip = strip;
    if (storage->GetBool(ImHashStr("has_centred", 0, strip), false)) {
        memory.centred = storage->GetInt(ImHashStr("centred_path", 0, strip), 0);
    }
    memory.pending_scroll = storage->GetFloat(ImHashStr("pending_scroll", 0, strip), 0.0f);
    return memory;
}

void write_strip_memory(const StripMemory& memory) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    storage->SetBool(ImHashStr("has_centred", 0, memory.strip), memory.centred.has_value());
    // The storage has no unsigned type, so the hash passes through int and converts back unchanged
    // on reading.
    storage->SetInt(ImHashStr("centred_path", 0, memory.strip),
                    static_cast<int>(memory.centred.value_or(0)));
    storage->SetFloat(ImHashStr("pending_scroll", 0, memory.strip), memory.pending_scroll);
}

// A clickable rectangle that is not part of the layout flow.
Interaction overlay_button(const ImRect& rect, ImGuiID id) {
    Interaction item;
    item.id = id;
    item.rect = rect;
    // ItemAdd does not move the cursor, so the caller must reserve the layout space itself.
    item.visible = ImGui::ItemAdd(rect, id);
    sense_click(item);
    return item;
}

// The wheel turned over the strip scrolls it one tile pitch per line, up towards
// its start, and the page around it not at all.
float strip_wheel_scroll(const ImRect& visible) {
    ImGuiIO& io = ImGui::GetIO();
    // The flag keeps the wheel working while an item is held down.
    if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) ||
        !ImGui::IsMouseHoveringRect(visible.Min, visible.Max)) {
        return 0;
    }
    // One notch up gives 170, which later lowers the scroll position by 170.
    const float amount = io.MouseWheel * kStripPitch;
    // Cleared so that code running later in the same frame does not use the same turn again.
    io.MouseWheel = 0;
    return amount;
}

// s is -1 for left and 1 for right and mirrors the arrow. For -1 the ends lie 3 px right of the
// centre and the tip 3 px left of it.
void paint_arrow_button(ImDrawList* painter, ImVec2 centre, float s, bool hovered) {
    const Color fill{0, 0, 0, static_cast<std::uint8_t>(hovered ? 230 : 170)};
    painter->AddCircleFilled(centre, kStripButtonRadius, to_imgui(fill), 32);
    const std::array<ImVec2, 3> arrow = {ImVec2(centre.x - 3 * s, centre.y - 6),
                                         ImVec2(centre.x + 3 * s, centre.y),
                                         ImVec2(centre.x - 3 * s, centre.y + 6)};
    painter->AddPolyline(arrow.data(), static_cast<int>(arrow.size()), to_imgui(kWhite), 0, 2);
}

void paint_duration(ImDrawList* painter, const ImRect& tile, double seconds) {
    const std::string text = duration_badge(seconds);
    const ImVec2 size = text_size(Family::Regular, 12, text);
    const ImVec2 max(tile.Max.x - 6, tile.Max.y - 6);
    const ImVec2 min(max.x - (size.x + 8), max.y - (size.y + 2));
    painter->AddRectFilled(min, max, to_imgui(kBadgeFill), 4);
    paint_text(painter, ImVec2(min.x + 4, min.y + 1), Family::Regular, 12, kWhite, text);
}

void paint_tile(ImDrawList* painter, const GalleryView& view, const LibraryItem& item,
                const ImRect& tile, bool open, bool hovered) {
    const auto texture = view.textures().find(item.path);
    // A texture that is present but empty is treated like a missing one.
    if (texture != view.textures().end() && !texture->second.empty()) {
        painter->AddImageRounded(texture->second.id(), tile.Min, tile.Max, ImVec2(0, 0),
                                 ImVec2(1, 1), to_imgui(kWhite), kCorner);
    } else {
        painter->AddRectFilled(tile.Min, tile.Max, to_imgui(theme_color(2)), kCorner);
        paint_icon(painter, tile.GetCenter(), 22, Icon::VideoCamera, theme_color(12));
    }
    const auto duration = view.durations().find(item.path);
    if (duration != view.durations().end()) paint_duration(painter, tile, duration->second);
    const ImVec2 inset_min(tile.Min.x + 1, tile.Min.y + 1);
    const ImVec2 inset_max(tile.Max.x - 1, tile.Max.y - 1);
    // The open tile keeps its green frame even under the pointer, and the remaining tiles are
    // dimmed so that it stands out.
    if (open) {
        painter->AddRect(inset_min, inset_max, to_imgui(kOpenGreen), kCorner, 0, 2);
    } else if (hovered) {
        painter->AddRect(inset_min, inset_max, to_imgui(theme_color(13)), kCorner, 0, 2);
    } else {
        painter->AddRectFilled(tile.Min, tile.Max, to_imgui(kDim), kCorner);
    }
}

}  // namespace

float strip_content_width(std::size_t n) {
    // The last tile has no gap after it: 3 tiles give 510 - 10 = 500. Without the case for zero,
    // an empty strip would be -10 wide.
    return n == 0 ? 0.0f : static_cast<float>(n) * kStripPitch - (kStripPitch - kStripTileWidth);
}

// For left 1000, right 1800 and 50 tiles, the range reaches from 200 to 2600, giving floor(1.18) =
// 1 and ceil(15.29) = 16, so [1, 16).
std::pair<std::size_t, std::size_t> strip_tile_range(float left, float right, std::size_t n) {
    const float width = right - left;
    const float first = std::max(0.0f, std::floor((left - width) / kStripPitch));
    const float end = std::ceil((right + width) / kStripPitch);
    // Converting a negative float to an unsigned type is undefined, so it is caught before the
    // cast. Capping first at last then yields an empty range, never a reversed one.
    const std::size_t last = end <= 0 ? 0 : std::min(n, static_cast<std::size_t>(end));
    return {std::min(static_cast<std::size_t>(first), last), last};
}

StripButtons strip_buttons(float offset, float width, float content) {
    // One pixel of slack hides a button at fractional positions near an end. With content 2000 and
    // width 800 the right one shows below 1199; when everything fits, the limit is -1 and it stays
    // hidden.
    return {offset > 1, offset < std::max(0.0f, content - width) - 1};
}

StripResult gallery_strip(GalleryView& view, const std::filesystem::path& open_file) {
    StripResult result;
    // Taken before BeginChild, so it comes from the caller's id scope.
    const ImGuiID strip = ImGui::GetID("gallery_strip");
    StripMemory memory = read_strip_memory(strip);
    const ImGuiID open_hash = path_hash(open_file);
    // True on the first draw and when another file is opened.
    const bool centre = !memory.centred || *memory.centred != open_hash;

    PathSet visible;
    float scroll = 0;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("##strip_scroll", ImVec2(0, kStripMaxHeight), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground);
    // Popped at once, so that tooltips opened inside the child keep their normal padding.
    ImGui::PopStyleVar();
    {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        if (memory.pending_scroll != 0) {
            // Subtracted because positive amounts lead to the start; ImGui keeps the target within
            // the scroll range.
            ImGui::SetScrollX(ImGui::GetScrollX() - memory.pending_scroll);
        }
        const std::vector<LibraryItem>& items = view.items();
        const ImRect inner = window->InnerRect;
        const float width = inner.GetWidth();
        const float offset = std::max(0.0f, window->Scroll.x);
        const float content = strip_content_width(items.size());
        const ImVec2 origin = window->DC.CursorPos;
        ImDrawList* painter = window->DrawList;

        // The buttons take the pointer before the tiles under them.
        const StripButtons shown = strip_buttons(offset, width, content);
        // Holds what was sensed before the tiles until the arrows are painted after them.
        struct Button {
            bool shown;
            float s;
            ImVec2 centre;
            Interaction item;
        };
        const float middle = (inner.Min.y + inner.Max.y) * 0.5f;
        std::array<Button, 2> buttons = {
            Button{shown.left, -1, ImVec2(inner.Min.x + kStripButtonOffset, middle), {}},
            Button{shown.right, 1, ImVec2(inner.Max.x - kStripButtonOffset, middle), {}}};
        for (Button& button : buttons) {
            if (!button.shown) continue;
            ImRect square(
                button.centre.x - kStripButtonRadius, button.centre.y - kStripButtonRadius,
                button.centre.x + kStripButtonRadius, button.centre.y + kStripButtonRadius);
            square.ClipWith(window->ClipRect);
            button.item =
                overlay_button(square, ImHashStr(button.s < 0 ? "left" : "right", 0, strip));
            // With a width of 800, the right button adds -640, which raises the scroll position by
            // 640 once subtracted.
            if (button.item.clicked) scroll += -button.s * kStripButtonStep * width;
        }

        // Tiles and buttons take no layout space, so this item alone gives the child its
        // scrollable width.
        ImGui::Dummy(ImVec2(content, kStripTileHeight));
        const auto open_it = std::find_if(items.begin(), items.end(), [&](const LibraryItem& item) {
            return item.path == open_file;
        });
        if (centre && open_it != items.end()) {
            // origin is a screen position that already includes the scroll, so only the tile's own
            // offset is added: 510 for index 3.
            const float x = origin.x + kStripPitch * static_cast<float>(open_it - items.begin());
            ImGui::ScrollToRect(
                window, ImRect(x, origin.y, x + kStripTileWidth, origin.y + kStripTileHeight),
                ImGuiScrollFlags_AlwaysCenterX | ImGuiScrollFlags_AlwaysCenterY);
        }

        // The row's own coordinates are used here, with the scroll offset as the left edge. Tiles
        // outside the range are neither sensed nor painted.
        const auto [first, end] = strip_tile_range(offset, offset + width, items.size());
        const ImGuiID tile_seed = ImHashStr("tile", 0, strip);
        for (std::size_t i = first; i < end; ++i) {
            const LibraryItem& item = items[i];
            // Includes the neighbours still out of sight, so their thumbnails are requested before
            // they scroll in.
            visible.insert(item.path);
            const float x = origin.x + kStripPitch * static_cast<float>(i);
            const ImRect rect(x, origin.y, x + kStripTileWidth, origin.y + kStripTileHeight);
            // The id follows the position in the list, not the file.
            const Interaction tile = overlay_button(rect, ImHashData(&i, sizeof(i), tile_seed));
            if (tile.hovered) {
                // Claims the wheel for the hovered tile, which stops ImGui from scrolling a window
                // with it.
                ImGui::SetItemUsingMouseWheel();
                const std::string title(tile_title(item));
                ImGui::SetTooltip("%s", title.c_str());
            }
            const bool open = item.path == open_file;
            paint_tile(painter, view, item, rect, open, tile.hovered);
            if (tile.clicked && !open) result.clicked = item.path;
        }

        // The gaps between tiles keep the wheel too.
        const ImGuiID cover = ImHashStr("cover", 0, strip);
        // Registered after the buttons and tiles, so it is hovered only where none of them has
        // taken the pointer.
        if (ImGui::ItemAdd(inner, cover, nullptr, ImGuiItemFlags_NoNav) &&
            ImGui::ItemHoverable(inner, cover)) {
            ImGui::SetItemUsingMouseWheel();
        }
        ImRect wheel_area = inner;
        wheel_area.ClipWith(window->ClipRect);
        scroll += strip_wheel_scroll(wheel_area);

        // Painted after the tiles, so the arrows lie on top of them.
        for (const Button& button : buttons) {
            if (button.shown)
                paint_arrow_button(painter, button.centre, button.s, button.item.hovered);
        }
    }
    ImGui::EndChild();
    view.request_thumbnails(std::move(visible));

    // Stored on each pass, so the next one centres only if the open file differs.
    memory.centred = open_hash;
    memory.pending_scroll = scroll;
    write_strip_memory(memory);
    result.wants_pass = scroll != 0;
    return result;
}

}  // namespace kestrava
