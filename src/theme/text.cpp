/*
 * Measures, paints and lays out text in a chosen family and size. Font lookups go through one
 * helper that falls back to ImGui's current font, so the callers can use the result without a null
 * check. Labels either hand the text to ImGui's layout or, for rows, compute their own rectangle
 * from the measured size and the ink-centred top, then reserve, clip, paint and log it in that
 * order.
 */
#include "theme/text.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "theme/widget_core.h"

namespace kestrava {

namespace {

ImFont* font_or_default(Family family, float points) {
    ImFont* f = font(family, points);
    return f != nullptr ? f : ImGui::GetFont();
}

}  // namespace

FontChoice text_style(TextStyle style) {
    switch (style) {
        case TextStyle::Small:
            return {Family::Regular, 12.0f};
        case TextStyle::Body:
            return {Family::Regular, 13.5f};
        case TextStyle::Monospace:
            return {Family::Monospace, 12.5f};
        case TextStyle::Button:
            return {Family::Regular, 13.0f};
        case TextStyle::Heading:
            return {Family::Bold, 20.0f};
    }
    // Reached for a value outside the enumerators, such as a cast integer; it gets the body style.
    return {Family::Regular, 13.5f};
}

ImVec2 text_size(Family family, float points, std::string_view text) {
    ImFont* f = font_or_default(family, points);
    // A wrap width of 0 turns wrapping off, but a newline in the text still starts another line
    // and adds to the height.
    return f->CalcTextSizeA(points, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

void paint_text(ImDrawList* painter, ImVec2 pos, Family family, float points, Color color,
                std::string_view text) {
    if (text.empty()) return;
    painter->AddText(font_or_default(family, points), points, pos, to_imgui(color), text.data(),
                     text.data() + text.size());
}

void text_label(std::string_view text, Family family, float points, Color color) {
    ImGui::PushFont(font_or_default(family, points));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(color));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void line_label(std::string_view text, Family family, float points, Color color) {
    ImGui::PushFont(font_or_default(family, points));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(color));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    // log_text reads the rectangle of ImGui's last item, so it has to run before another item is
    // submitted.
    log_text(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void row_label(std::string_view text, Family family, float points, Color color, float x,
               float centre_y, float right) {
    const ImVec2 size = text_size(family, points, text);
    const float top = centred_text_top(family, points, text, centre_y);
    // The right side is the text's end or `right`, whichever comes first, but not less than x.
    // With x = 10 and a text 80 wide, right = 60 gives 10 to 60, and right = 5 gives an empty
    // rectangle instead of an inverted one.
    const ImRect rect(ImVec2(x, top),
                      ImVec2(std::max(x, std::min(x + size.x, right)), top + size.y));
    ImGui::ItemSize(rect);
    if (!ImGui::ItemAdd(rect, 0)) return;
    ImDrawList* draw = painter();
    // Passing true intersects with the clip rectangle already in force, so a row cannot paint
    // outside its scrolled window.
    draw->PushClipRect(rect.Min, rect.Max, true);
    paint_text(draw, rect.Min, family, points, color, text);
    draw->PopClipRect();
    log_text(text);
}

float centred_text_top(Family family, float points, std::string_view text, float centre_y) {
    ImFont* f = font_or_default(family, points);
    // Glyph tops and the ascent are stored at the baked size; a font baked at 27 and used at 13.5
    // needs a factor of 0.5.
    const float scale = points / f->FontSize;
    float ink_top = FLT_MAX;
    bool any_glyph = false;
    const char* s = text.data();
    const char* end = s + text.size();
    while (s < end) {
        unsigned int c = 0;
        s += ImTextCharFromUtf8(&c, s, end);
        if (c == 0) break;
        if (c == '\n' || c == '\r') continue;
        const ImFontGlyph* glyph = f->FindGlyph(static_cast<ImWchar>(c));
        if (glyph == nullptr) continue;
        any_glyph = true;
        // Blank glyphs such as spaces have no ink to centre, yet they still count as glyphs, so
        // the font's ascent is used.
        if (glyph->Visible) ink_top = std::min(ink_top, glyph->Y0 * scale);
    }
    const float baseline = any_glyph ? f->Ascent * scale : 0.78f * points;
    // The cap at one point above the baseline also replaces FLT_MAX when no visible glyph was
    // found.
    const float top = std::min(baseline - 1.0f, ink_top);
    // With baseline 12, ink top 4 and centre 50 the result is 42: the ink then runs from 46 to 54.
    // Descenders are left out, so a "g" does not shift the line.
    return centre_y - (baseline + top) / 2.0f;
}

}  // namespace kestrava
