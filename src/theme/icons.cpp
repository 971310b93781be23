/*
 * Maps Icon values to names and glyphs through one table, and paints icons into a draw list. The
 * same rows yield, at compile time, the list of code points that FontSet bakes. paint_icon then
 * fetches the baked icon font of the current context and places the glyph's quad itself.
 */
#include "theme/icons.h"

#include "theme/fonts.h"

namespace kestrava {

namespace {

struct IconEntry {
    std::string_view name;
    char16_t code_point;
};

// Rows stand in the order of the Icon enumerators, because entry_of indexes by value. Code point 0
// marks an icon without a glyph.
constexpr std::array<IconEntry, kIconCount> kIcons{{
    {"VideoCamera", 0xE4DA},
    {"SpeakerHigh", 0xE44A},
    {"Folder", 0xE24A},
    {"ArrowsClockwise", 0xE094},
    {"SquaresFour", 0xE464},
    {"Play", 0xE3D0},
    {"ArrowSquareOut", 0xE5DE},
    {"Trash", 0xE4A6},
    {"UploadSimple", 0xE4C0},
    {"DownloadSimple", 0xE20C},
    {"Monitor", 0xE32E},
    {"GearSix", 0xE272},
    {"Scissors", 0xEAE0},
    {"CornersOut", 0xE1D0},
    {"CornersIn", 0xE1CE},
    {"Pause", 0xE39E},
    {"SpeakerX", 0xE45C},
    {"ArrowCounterClockwise", 0xE038},
    {"Copy", 0xE1CA},
    {"Check", 0xE182},
    {"Gauge", 0xE628},
    {"Keyboard", 0xE2D8},
    {"Info", 0xE2CE},
    {"Circle", 0xE18A},
    {"Dot", 0},
    {"Power", 0xE3DA},
    {"Palette", 0xE6C8},
    {"Star", 0xE46A},
    {"PencilSimple", 0xE3B4},
    {"Close", 0xE4F6},
    {"Cloud", 0xE1AA},
}};

// Relies on exactly one row with code point 0: with none, the write past the array would stop
// compilation; with two, a 0 would be left at the end.
constexpr std::array<char16_t, kIconCount - 1> glyph_code_points() {
    std::array<char16_t, kIconCount - 1> points{};
    std::size_t n = 0;
    for (const auto& entry : kIcons) {
        if (entry.code_point != 0) points[n++] = entry.code_point;
    }
    return points;
}

constexpr std::array<char16_t, kIconCount - 1> kGlyphCodePoints = glyph_code_points();

const IconEntry& entry_of(Icon icon) {
    const auto i = static_cast<std::size_t>(icon);
    // A value outside the table falls back to Dot.
    return kIcons[i < kIcons.size() ? i : static_cast<std::size_t>(Icon::Dot)];
}

}  // namespace

char16_t icon_code_point(Icon icon) { return entry_of(icon).code_point; }

std::string_view icon_name(Icon icon) { return entry_of(icon).name; }

std::span<const char16_t> icon_code_points() { return kGlyphCodePoints; }

void paint_icon(ImDrawList* painter, ImVec2 centre, float size, Icon icon, Color color) {
    const ImU32 col = to_imgui(color);
    const char16_t code_point = icon_code_point(icon);
    if (code_point == 0) {
        // Half the side: size 15 gives 4.5, a 9 × 9 square.
        const float r = size * 0.6f * 0.5f;
        painter->AddRectFilled(ImVec2(centre.x - r, centre.y - r),
                               ImVec2(centre.x + r, centre.y + r), col, 2.0f);
        return;
    }
    const float font_size = 1.15f * size;
    ImFont* icons = font(Family::Icons, font_size);
    if (icons == nullptr) return;
    const ImFontGlyph* glyph = icons->FindGlyphNoFallback(static_cast<ImWchar>(code_point));
    if (glyph == nullptr) return;
    // FontSize is in pixels, font_size in points: at UI scale 2 an icon of 16 asks for 18.4, the
    // font has 36.8, and the factor is 0.5. It also corrects a font of the nearest size.
    const float scale = font_size / icons->FontSize;
    // With X0 = 2, X1 = 12, factor 1 and centre 100 this gives 93, and the quad runs from 95 to
    // 105.
    const ImVec2 top_left(centre.x - (glyph->X0 + glyph->X1) * 0.5f * scale,
                          centre.y - (glyph->Y0 + glyph->Y1) * 0.5f * scale);
    // RenderChar rounds the pen down to whole points; place the quad directly.
    const ImVec2 a(top_left.x + glyph->X0 * scale, top_left.y + glyph->Y0 * scale);
    const ImVec2 b(top_left.x + glyph->X1 * scale, top_left.y + glyph->Y1 * scale);
    painter->PushTextureID(icons->ContainerAtlas->TexID);
    painter->PrimReserve(6, 4);
    painter->PrimRectUV(a, b, ImVec2(glyph->U0, glyph->V0), ImVec2(glyph->U1, glyph->V1), col);
    painter->PopTextureID();
}

}  // namespace kestrava
