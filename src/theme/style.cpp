/*
 * Fills an ImGui style from the program's palette and accent, and sets up the fonts of a context.
 * The colours are copied into the style as plain values, so a later theme change shows in ImGui's
 * own widgets after the style is built again. Installing a theme sets the font fields of ImGuiIO
 * once and then goes through the same style path that a theme change uses.
 */
#include "theme/style.h"

#include "theme/accent.h"
#include "theme/palette.h"

namespace kestrava {

void build_theme_style(ImGuiStyle& style) {
    // Starting from a fresh style makes repeated calls give the same result: no size or colour of
    // an earlier theme survives. The dark colours then act as a base for entries that are not
    // assigned below.
    style = ImGuiStyle();
    ImGui::StyleColorsDark(&style);

    style.ItemSpacing = ImVec2(8, 8);
    // Body text (13.5) plus this padding makes framed widgets 30 high.
    style.FramePadding = ImVec2(10, (kInteractHeight - 13.5f) / 2);
    style.FrameBorderSize = 1;
    style.FrameRounding = 6;
    style.WindowRounding = 10;
    style.WindowBorderSize = 1;
    style.PopupRounding = 8;
    style.PopupBorderSize = 1;
    style.ChildRounding = 6;
    style.GrabRounding = 6;
    style.ScrollbarRounding = 6;
    style.TabRounding = 6;
    style.DisabledAlpha = 0.45f;

    // The numbers passed to this helper are palette indices, looked up at the call. Entries that
    // share an index, such as the borders and separators with 8, therefore change together with
    // the theme.
    auto palette = [](std::size_t n) { return to_imgui_vec4(theme_color(n)); };
    const ImVec4 accent = to_imgui_vec4(accent_color());
    const ImVec4 clear(0, 0, 0, 0);
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = palette(10);
    c[ImGuiCol_TextDisabled] = palette(12);
    c[ImGuiCol_WindowBg] = palette(3);
    // Child windows paint no fill of their own, so the background of the window around them shows
    // through.
    c[ImGuiCol_ChildBg] = clear;
    c[ImGuiCol_PopupBg] = palette(3);
    c[ImGuiCol_Border] = palette(8);
    c[ImGuiCol_BorderShadow] = clear;
    c[ImGuiCol_FrameBg] = palette(2);
    c[ImGuiCol_FrameBgHovered] = palette(5);
    c[ImGuiCol_FrameBgActive] = palette(6);
    c[ImGuiCol_TitleBg] = palette(3);
    c[ImGuiCol_TitleBgActive] = palette(3);
    c[ImGuiCol_TitleBgCollapsed] = palette(3);
    c[ImGuiCol_MenuBarBg] = palette(3);
    c[ImGuiCol_ScrollbarBg] = clear;
    c[ImGuiCol_ScrollbarGrab] = palette(7);
    c[ImGuiCol_ScrollbarGrabHovered] = palette(9);
    c[ImGuiCol_ScrollbarGrabActive] = palette(9);
    c[ImGuiCol_CheckMark] = accent;
    c[ImGuiCol_SliderGrab] = accent;
    c[ImGuiCol_SliderGrabActive] = accent;
    c[ImGuiCol_Button] = palette(2);
    c[ImGuiCol_ButtonHovered] = palette(5);
    c[ImGuiCol_ButtonActive] = palette(6);
    c[ImGuiCol_Header] = accent;
    c[ImGuiCol_HeaderHovered] = palette(5);
    c[ImGuiCol_HeaderActive] = palette(6);
    c[ImGuiCol_Separator] = palette(8);
    c[ImGuiCol_SeparatorHovered] = palette(8);
    c[ImGuiCol_SeparatorActive] = palette(8);
    // Transparent grips hide the resize corner but do not switch resizing off; that is up to the
    // window's flags.
    c[ImGuiCol_ResizeGrip] = clear;
    c[ImGuiCol_ResizeGripHovered] = clear;
    c[ImGuiCol_ResizeGripActive] = clear;
    c[ImGuiCol_Tab] = palette(2);
    c[ImGuiCol_TabHovered] = palette(5);
    c[ImGuiCol_TabActive] = palette(6);
    c[ImGuiCol_TabUnfocused] = palette(2);
    c[ImGuiCol_TabUnfocusedActive] = palette(6);
    c[ImGuiCol_PlotLines] = palette(11);
    c[ImGuiCol_PlotLinesHovered] = palette(13);
    c[ImGuiCol_PlotHistogram] = accent;
    c[ImGuiCol_PlotHistogramHovered] = accent;
    c[ImGuiCol_TableHeaderBg] = palette(2);
    c[ImGuiCol_TableBorderStrong] = palette(8);
    c[ImGuiCol_TableBorderLight] = palette(8);
    c[ImGuiCol_TableRowBg] = clear;
    c[ImGuiCol_TableRowBgAlt] = clear;
    c[ImGuiCol_TextSelectedBg] = accent;
    c[ImGuiCol_DragDropTarget] = accent;
    c[ImGuiCol_NavHighlight] = accent;
    c[ImGuiCol_NavWindowingHighlight] = palette(13);
    // Black at 165/255, about 65 % opacity, dims what lies behind; the modal entry below uses the
    // same value.
    c[ImGuiCol_NavWindowingDimBg] = ImVec4(0, 0, 0, 165.0f / 255.0f);
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 165.0f / 255.0f);
}

void apply_theme_style() { build_theme_style(ImGui::GetStyle()); }

void install_theme(const FontSet& fonts) {
    ImGuiIO& io = ImGui::GetIO();
    // A font belongs to the atlas it was baked in, and its glyph coordinates refer to that atlas's
    // texture. With another atlas in the context, text would sample the wrong picture.
    IM_ASSERT(io.Fonts == fonts.atlas());
    io.FontDefault = fonts.font(Family::Regular, 13.5f);
    // Undoes the enlargement of the baked fonts: at scale 2 the 13.5-point font is baked at 27
    // pixels, and 27 × 0.5 lays it out at 13.5 again. This lives in ImGuiIO, so rebuilding the
    // style leaves it alone.
    io.FontGlobalScale = 1.0f / fonts.scale();
    apply_theme_style();
}

}  // namespace kestrava
