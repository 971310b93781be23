// The program's icon, drawn in code at any size: a white replay arrow around a play
// triangle on a rounded violet-to-blue square, and the white symbol alone.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrava {

// The full icon as n x n straight (not premultiplied) RGBA pixels, rows from the
// top: 4 * n * n bytes.
std::vector<std::uint8_t> render_app_icon(int n);

// The white symbol alone, enlarged by 1.25 and without the square: every pixel
// white, alpha floor(255 * covered sub-samples / 16).
std::vector<std::uint8_t> render_about_icon(int n);

// Whether a point of the icon's square space (-1..1 both ways, y downwards) lies
// in the white symbol, and in the rounded square.
bool in_icon_symbol(double x, double y);
bool in_icon_square(double x, double y);

}  // namespace kestrava
