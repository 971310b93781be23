// Text helpers of the kit: the five text styles, measuring and painting a
// single line in a family and size, plain labels, and centring a line's ink.
#pragma once

#include <imgui.h>

#include <string_view>

#include "theme/color.h"
#include "theme/fonts.h"

namespace kestrava {

enum class TextStyle : std::uint8_t { Small, Body, Monospace, Button, Heading };

struct FontChoice {
    Family family;
    float points;
};

// small regular 12, body regular 13.5, monospace 12.5, button regular 13,
// heading bold 20.
FontChoice text_style(TextStyle style);

// The size of a single line (no wrapping), in points.
ImVec2 text_size(Family family, float points, std::string_view text);

// Paints a single line with its top-left at `pos`. The text is never parsed.
void paint_text(ImDrawList* painter, ImVec2 pos, Family family, float points, Color color,
                std::string_view text);

// A label in the layout: the toolkit's plain text, wrapped at the window's edge.
void text_label(std::string_view text, Family family, float points, Color color);

// A single line in the layout (no wrapping), recorded in the item log as a Text
// item. The text is never parsed.
void line_label(std::string_view text, Family family, float points, Color color);

// A single line with its left edge at `x` and its ink centred on `centre_y`, placed
// in the layout as an item, clipped at `right` and recorded in the item log as a
// Text item with its visible rectangle.
void row_label(std::string_view text, Family family, float points, Color color, float x,
               float centre_y, float right);

// The top y for a single line whose ink is to be centred on `centre_y`: baseline
// b = the font's ascent (0.78 × the line height without glyphs), ink top t = the
// smaller of b − 1 and the highest glyph top; the result is centre_y − (b + t) / 2.
float centred_text_top(Family family, float points, std::string_view text, float centre_y);

}  // namespace kestrava
