// The toast card: lays out the header, title and body for a text and a display
// scale, and paints the finished card (shadow, rounded fill, edge line, kind mark,
// text) once, in software, into premultiplied ARGB32 bytes. No X here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notify/notify.h"

namespace kestrava {

// Bitmap size in device pixels and the card width in logical pixels.
struct ToastLayout {
    std::uint64_t width = 0;
    float card_width = 0;
    std::uint64_t height = 0;
};

// A painted card: width × height pixels, 4 bytes each in the CAIRO_FORMAT_ARGB32
// layout (premultiplied B, G, R, A), rows of width × 4 bytes, top row first.
struct ToastCard {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Premultiplied float pixels (red, green, blue, alpha), all zero at the start.
struct ToastCanvas {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;  // width × height × 4

    ToastCanvas(int w, int h);
    float* at(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    const float* at(int x, int y) const {
        return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    }
};

struct ToastColour {
    float r = 0, g = 0, b = 0;
};

// Pixels [x0, x1) × [y0, y1); clipped to the canvas when painted.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct CardPoint {
    float x = 0, y = 0;
};

// A segment in device pixels.
struct CardSegment {
    CardPoint a, b;
};

// Paints colour c with coverage a (skipped when a <= 0): every channel becomes
// old × (1 − a) + (c, 1) × a.
void paint_coverage(float* pixel, ToastColour c, float a);

// An anti-aliased polyline of the given segments, `width` units wide; each pixel
// takes the largest coverage of its segments, so joints are not painted twice.
void stroke_coverage(ToastCanvas& canvas, ToastColour colour, PixelBox box,
                     std::span<const CardSegment> segments, float width, float unit);

// An anti-aliased filled disc of `radius` units around `centre` (device pixels).
void disc_coverage(ToastCanvas& canvas, ToastColour colour, PixelBox box, CardPoint centre,
                   float radius, float unit);

// Title and body of a toast text: split at the first line feed. Invalid UTF-8
// becomes U+FFFD; in the body, line feeds and other C0 characters become blanks.
struct ToastLines {
    std::string title;
    std::string body;
};
ToastLines split_toast_text(std::string_view text);

// The font families tried in order for a line drawn at `size_px` device pixels
// with weight 600 or 400, as one comma-separated list.
std::string toast_font_families(float size_px, int weight);

// Measures the three lines at scale s and sizes the card.
ToastLayout layout_toast_text(std::string_view text, float s);

// The finished card for a kind, a text and a scale; nothing when the bitmap
// cannot be made.
std::optional<ToastCard> paint_toast_card(ToastKind kind, std::string_view text, float s,
                                          const ToastLayout& layout);

// The card made opaque for a display without a compositing manager: every pixel
// is the card over the card colour (42, 43, 47), alpha 255.
void flatten_toast_card(ToastCard& card);

// The card's rounded outline, one span [x0, x1) per row (empty rows have x0 == x1):
// the pixels whose centre lies inside the card.
struct RowSpan {
    int x0 = 0, x1 = 0;
};
std::vector<RowSpan> toast_card_rows(const ToastLayout& layout, float s);

// The accent colour of a kind, 8-bit sRGB.
struct Rgb8 {
    std::uint8_t r = 0, g = 0, b = 0;
};
Rgb8 toast_accent(ToastKind kind);

}  // namespace kestrava
