/*
 * Draws the buttons in immediate mode. The size is settled first, from text measures, fixed
 * numbers or the available width, because it fixes the rectangle that takes the pointer. The
 * returned interaction then chooses the colours in the same pass; painting is skipped for an item
 * that is not visible, but log_widget still gets it. Toolbar buttons also share
 * toolbar_compact_level, which governs both their width and their content.
 */
#include "theme/buttons.h"

#include <string>

#include "theme/palette.h"
#include "theme/text.h"

namespace kestrava {

// Starts at 0, so toolbars show everything until a caller narrows them.
std::atomic<std::uint8_t> toolbar_compact_level{0};

namespace {

constexpr float kButtonTextPoints = 13.0f;
constexpr Color kHoverShade{0, 0, 0, 40};
constexpr float kToolbarCaptionPoints = 12.5f;
constexpr float kToolbarShortcutPoints = 10.5f;
constexpr Color kDangerText{255, 143, 143, 255};

ImVec2 rect_centre(const ImRect& r) { return r.GetCenter(); }

// A colour faded like ImGui's own widgets inside BeginDisabled().
ImU32 faded(Color color) { return ImGui::GetColorU32(to_imgui_vec4(color)); }

void fill_rect(const ImRect& r, Color color, float rounding) {
    painter()->AddRectFilled(r.Min, r.Max, to_imgui(color), rounding);
}

// A 1-point outline inside the rectangle.
void outline_inside(const ImRect& r, Color color, float rounding, float width = 1.0f) {
    // The corners move in by half the stroke width, 0.5 for a 1-point line, so that the stroke
    // does not spill over the rectangle.
    const float h = width / 2;
    painter()->AddRect(ImVec2(r.Min.x + h, r.Min.y + h), ImVec2(r.Max.x - h, r.Max.y - h),
                       to_imgui(color), rounding, 0, width);
}

// The name passed to the log: a button without a caption goes by its icon's name.
std::string_view label_or_icon(std::string_view text, Icon icon) {
    return text.empty() ? icon_name(icon) : text;
}

}  // namespace

Interaction filled_button(std::string_view text, Color fill, float min_width, float height) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 text_box = text_size(Family::Bold, kButtonTextPoints, text);
    ImVec2 size;
    // A positive min_width is the exact width, even for a caption that is wider. Otherwise the
    // frame padding is added on both sides: a 60-point caption with a padding of 8 gives 76.
    if (min_width > 0) {
        size = ImVec2(min_width, height);
    } else {
        size = ImVec2(text_box.x + style.FramePadding.x * 2,
                      std::max(height, text_box.y + style.FramePadding.y * 2));
    }
    Interaction item = clickable_widget(WidgetKind::FilledButton, size);
    if (item.visible) {
        ImDrawList* p = painter();
        const ImRect& r = item.rect;
        // Fill, border and caption all go through `faded`, so this button needs no separate
        // disabled look.
        p->AddRectFilled(r.Min, r.Max, faded(fill), 6.0f);
        p->AddRect(r.Min, r.Max, faded(white_alpha(16)), 6.0f, 0, style.FrameBorderSize);
        const ImVec2 c = rect_centre(r);
        const ImVec2 pos(c.x - text_box.x / 2, c.y - text_box.y / 2);
        // An empty view may hold a null pointer, and AddText takes a null end to mean text that
        // runs up to a terminating zero.
        if (!text.empty()) {
            p->AddText(font(Family::Bold, kButtonTextPoints), kButtonTextPoints, pos,
                       faded(theme_color(10)), text.data(), text.data() + text.size());
        }
        // Painted last, so the translucent black darkens the caption and border along with the
        // fill.
        if (item.hovered) p->AddRectFilled(r.Min, r.Max, to_imgui(kHoverShade), 6.0f);
    }
    log_widget(item, WidgetKind::FilledButton, text);
    return item;
}

Interaction icon_text_button(Icon icon, std::string_view text, Color color) {
    constexpr float kPoints = 15.0f;
    const ImVec2 text_box = text_size(Family::Regular, kPoints, text);
    // The 42 is made of 32 before the text, where the icon is centred at 17, and 10 after it.
    Interaction item = clickable_widget(WidgetKind::IconTextButton, ImVec2(text_box.x + 42, 32));
    if (item.visible) {
        const ImRect& r = item.rect;
        Color c = color;
        if (item.hovered) {
            fill_rect(r, theme_color(5), 6.0f);
            // Any colour other than palette colour 10 is kept while hovered, so a caller's special
            // colour is not lost.
            if (color == theme_color(10)) c = theme_color(13);
        }
        const float cy = rect_centre(r).y;
        paint_icon(painter(), ImVec2(r.Min.x + 17, cy), 15.0f, icon, c);
        paint_text(painter(),
                   ImVec2(r.Min.x + 32, centred_text_top(Family::Regular, kPoints, text, cy)),
                   Family::Regular, kPoints, c, text);
    }
    log_widget(item, WidgetKind::IconTextButton, label_or_icon(text, icon));
    return item;
}

Interaction icon_button(Icon icon, Color color) {
    Interaction item = clickable_widget(WidgetKind::IconButton, ImVec2(26, 26));
    if (item.visible) {
        Color c = color;
        if (item.hovered) {
            fill_rect(item.rect, theme_color(5), 6.0f);
            // Unlike in icon_text_button, the hover colour replaces whatever colour the caller
            // gave.
            c = theme_color(13);
        }
        paint_icon(painter(), rect_centre(item.rect), 14.0f, icon, c);
    }
    log_widget(item, WidgetKind::IconButton, icon_name(icon));
    return item;
}

// Must add up the parts toolbar_button draws, under the same level tests. With a 50-point caption
// and a 20-point shortcut, level 0 gives 30 + 56 + 36 = 122, level 1 gives 86 and level 2 gives
// 30.
float toolbar_button_width(std::string_view caption, std::string_view shortcut) {
    const std::uint8_t level = toolbar_compact_level.load(std::memory_order_relaxed);
    float width = 30;
    if (level < 2 && !caption.empty()) {
        width += text_size(Family::Bold, kToolbarCaptionPoints, caption).x + 6;
    }
    if (level == 0 && !shortcut.empty()) {
        width += text_size(Family::Regular, kToolbarShortcutPoints, shortcut).x + 16;
    }
    return width;
}

Interaction toolbar_button(Icon icon, std::string_view caption, std::string_view shortcut,
                           std::optional<Color> fill) {
    constexpr float kCaptionPoints = kToolbarCaptionPoints;
    constexpr float kShortcutPoints = kToolbarShortcutPoints;
    // The level is loaded here and again in toolbar_button_width. A change between the two loads
    // would draw parts the width has no room for, so set it only between buttons.
    const std::uint8_t level = toolbar_compact_level.load(std::memory_order_relaxed);
    const bool show_caption = level < 2 && !caption.empty();
    const bool show_shortcut = level == 0 && !shortcut.empty();
    // Asked of the region because the colours are chosen before clickable_widget returns an item.
    const bool enabled = region_enabled();
    const Color c = theme_color(enabled ? 13 : 12);
    const Color shortcut_color = fill ? white_alpha(215) : theme_color(12);
    const float shortcut_w =
        show_shortcut ? text_size(Family::Regular, kShortcutPoints, shortcut).x : 0;
    const float width = toolbar_button_width(caption, shortcut);

    Interaction item = clickable_widget(WidgetKind::ToolbarButton, ImVec2(width, 30));
    if (item.visible) {
        const ImRect& r = item.rect;
        // A filled button darkens to 0.87 while hovered and fades to 0.45 when disabled. Without a
        // fill there is a background only while enabled and hovered.
        if (fill && enabled) {
            fill_rect(r, item.hovered ? scale_color(*fill, 0.87f) : *fill, 6.0f);
        } else if (fill) {
            fill_rect(r, scale_color(*fill, 0.45f), 6.0f);
        } else if (enabled && item.hovered) {
            fill_rect(r, white_alpha(10), 6.0f);
        }
        const float cy = rect_centre(r).y;
        paint_icon(painter(), ImVec2(r.Min.x + 15, cy), 14.0f, icon, c);
        if (show_caption) {
            paint_text(
                painter(),
                ImVec2(r.Min.x + 29, centred_text_top(Family::Bold, kCaptionPoints, caption, cy)),
                Family::Bold, kCaptionPoints, c, caption);
        }
        if (show_shortcut) {
            // The shortcut owns its width + 16 at the right end. The chip starts 3 into that and
            // is the text + 8 wide, which leaves 5 free on the right: for a 20-point shortcut in a
            // button 122 wide it runs from 89 to 117, with the text at 93.
            const ImRect chip(ImVec2(r.Max.x - (shortcut_w + 16) + 3, cy - 8.5f),
                              ImVec2(r.Max.x - (shortcut_w + 16) + 3 + shortcut_w + 8, cy + 8.5f));
            if (fill) {
                fill_rect(chip, white_alpha(40), 3.0f);
            } else {
                outline_inside(chip, white_alpha(18), 3.0f);
            }
            paint_text(painter(),
                       ImVec2(chip.Min.x + 4,
                              centred_text_top(Family::Regular, kShortcutPoints, shortcut, cy)),
                       Family::Regular, kShortcutPoints, shortcut_color, shortcut);
        }
    }
    log_widget(item, WidgetKind::ToolbarButton, label_or_icon(caption, icon));
    return item;
}

void toolbar_divider() {
    // Goes through allocate and sense_hover instead of clickable_widget, since a rule has nothing
    // to click.
    Interaction item = allocate(ImVec2(9, 24), widget_id(WidgetKind::ToolbarDivider));
    sense_hover(item);
    if (item.visible) {
        const float x = rect_centre(item.rect).x;
        painter()->AddLine(ImVec2(x, item.rect.Min.y), ImVec2(x, item.rect.Max.y),
                           to_imgui(theme_color(8)), 1.0f);
    }
    log_widget(item, WidgetKind::ToolbarDivider, "");
}

namespace {

// The colours of one button for one pass, gathered so that the disabled state can dim them after
// the style is resolved. Without an outline value no outline is drawn.
struct SidebarLook {
    Color fill;
    std::optional<Color> outline;
    Color caption;
    Color hotkey;
    Color chip;
};

// Hovering darkens a Filled button but raises the opacity of the translucent fills of the other
// two kinds. The final return is reached only by a value outside the enum.
SidebarLook sidebar_look(const SidebarButtonStyle& style, bool hovered) {
    switch (style.kind) {
        case SidebarButtonStyle::Kind::Filled:
            return {hovered ? scale_color(style.color, 0.87f) : style.color, std::nullopt, kWhite,
                    white_alpha(215), white_alpha(40)};
        case SidebarButtonStyle::Kind::Neutral:
            return {white_alpha(hovered ? 14 : 7), white_alpha(20), theme_color(10),
                    theme_color(12), white_alpha(12)};
        case SidebarButtonStyle::Kind::Danger:
            return {red_opacity(hovered ? 0.22f : 0.14f), red_opacity(0.4f), kDangerText,
                    kDangerText, red_opacity(0.14f)};
    }
    return {};
}

}  // namespace

Interaction sidebar_action_button(Icon icon, std::optional<Color> icon_color,
                                  std::string_view caption, std::string_view short_caption,
                                  std::string_view hotkey, SidebarButtonStyle style) {
    constexpr float kHotkeyPoints = 11.0f;
    constexpr float kCaptionPoints = 13.0f;
    // The available width can be zero or negative in a cramped window; the floor of 1 keeps the
    // item's width positive.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    Interaction item = clickable_widget(WidgetKind::SidebarActionButton, ImVec2(width, 32));
    if (item.visible) {
        const ImRect& r = item.rect;
        const bool enabled = item.enabled;
        SidebarLook look = sidebar_look(style, enabled && item.hovered);
        // Settled before the caption is dimmed, because the icon gets its own scaling below; taken
        // from the dimmed caption it would fade twice.
        Color icon_c = icon_color.value_or(look.caption);
        if (!enabled) {
            look.fill = scale_color(look.fill, 0.45f);
            if (look.outline) look.outline = scale_color(*look.outline, 0.45f);
            icon_c = scale_color(icon_c, 0.45f);
            look.hotkey = scale_color(look.hotkey, 0.45f);
            look.chip = scale_color(look.chip, 0.45f);
            // The cast truncates, so a channel of 255 becomes 114, while the alpha is set to 115
            // whatever the caption's own alpha was.
            auto dim = [](std::uint8_t v) { return static_cast<std::uint8_t>(float(v) * 0.45f); };
            look.caption = {dim(look.caption.r), dim(look.caption.g), dim(look.caption.b), 115};
        }
        fill_rect(r, look.fill, 6.0f);
        if (look.outline) outline_inside(r, *look.outline, 6.0f);

        const ImVec2 hotkey_box = text_size(Family::Regular, kHotkeyPoints, hotkey);
        // The 20 covers the chip's 12 points of padding and its 8-point distance from the right
        // edge.
        const float chip_need = hotkey.empty() ? 0.0f : hotkey_box.x + 20;
        // The caption starts at 34; the other 8 points are the gap kept after it, before the chip
        // or the button's edge.
        const float room = r.GetWidth() - 42;
        const float caption_w = text_size(Family::Bold, kCaptionPoints, caption).x;
        std::string_view shown = caption;
        bool chip = !hotkey.empty();
        // The full caption gives way before the chip does. At width 200 the room is 158: a
        // 40-point hotkey needs 60, so a 110-point caption (170) is replaced by the short one. If
        // that takes 70 points (130) the chip stays; if it takes 105 (165) the chip goes. The
        // short caption is drawn even when it does not fit either.
        if (room < chip_need + caption_w) {
            shown = short_caption;
            chip = !hotkey.empty() &&
                   chip_need + text_size(Family::Bold, kCaptionPoints, short_caption).x <= room;
        }
        const float cy = rect_centre(r).y;
        paint_icon(painter(), ImVec2(r.Min.x + 19, cy), 14.0f, icon, icon_c);
        const ImVec2 shown_box = text_size(Family::Bold, kCaptionPoints, shown);
        paint_text(painter(), ImVec2(r.Min.x + 34, cy - shown_box.y / 2), Family::Bold,
                   kCaptionPoints, look.caption, shown);
        if (chip) {
            const ImVec2 chip_size(hotkey_box.x + 12, hotkey_box.y + 4);
            const ImRect chip_rect(ImVec2(r.Max.x - 8 - chip_size.x, cy - chip_size.y / 2),
                                   ImVec2(r.Max.x - 8, cy + chip_size.y / 2));
            fill_rect(chip_rect, look.chip, 4.0f);
            paint_text(painter(), ImVec2(chip_rect.Min.x + 6, chip_rect.Min.y + 2), Family::Regular,
                       kHotkeyPoints, look.hotkey, hotkey);
        }
    }
    // Logs the full caption even when the short one was drawn, so the logged name does not depend
    // on the width.
    log_widget(item, WidgetKind::SidebarActionButton, caption);
    return item;
}

}  // namespace kestrava
