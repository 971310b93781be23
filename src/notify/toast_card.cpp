#include "notify/toast_card.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text.h"

namespace kestrava {

static_assert(std::endian::native == std::endian::little,
              "the card's bytes follow the little-endian ARGB32 layout");

namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Distance from p to a rounded box (negative inside).
float rounded_box_distance(float px, float py, float cx, float cy, float hx, float hy, float r) {
    float qx = std::fabs(px - cx) - (hx - r);
    float qy = std::fabs(py - cy) - (hy - r);
    float ox = std::max(qx, 0.0f);
    float oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

PixelBox clip(PixelBox box, const ToastCanvas& canvas) {
    return {std::max(box.x0, 0), std::max(box.y0, 0), std::min(box.x1, canvas.width),
            std::min(box.y1, canvas.height)};
}

ToastColour colour_of(Rgb8 c) {
    return {static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f,
            static_cast<float>(c.b) / 255.0f};
}

// The card's rounded box at scale s, in device pixels.
struct CardBox {
    float cx, cy, hx, hy, r;
    float distance(float px, float py) const {
        return rounded_box_distance(px, py, cx, cy, hx, hy, r);
    }
};

CardBox card_box(float card_width, float s) {
    return {(20.0f + card_width / 2.0f) * s, 72.0f * s, card_width / 2.0f * s, 52.0f * s,
            13.0f * s};
}

// Each thread draws text with a font map of its own.
struct ThreadFonts {
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;

    ThreadFonts() {
        map = pango_cairo_font_map_new();
        context = pango_font_map_create_context(map);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
    }
    ~ThreadFonts() {
        g_object_unref(context);
        g_object_unref(map);
    }
    ThreadFonts(const ThreadFonts&) = delete;
    ThreadFonts& operator=(const ThreadFonts&) = delete;
};

PangoContext* thread_context() {
    thread_local ThreadFonts fonts;
    return fonts.context;
}

struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

// One of the card's three text lines.
struct LineStyle {
    float x;         // logical pixels
    float baseline;  // logical pixels
    float size;      // logical pixels
    int weight;
    float spacing;  // logical pixels between letters
    Rgb8 colour;
};

constexpr LineStyle kHeader{43.5f, 47.0f, 10.0f, 600, 1.6f, {150, 152, 158}};
constexpr LineStyle kTitle{95.0f, 76.0f, 17.0f, 600, 0.0f, {245, 245, 247}};
constexpr LineStyle kTitleAlone{95.0f, 86.5f, 17.0f, 600, 0.0f, {245, 245, 247}};
constexpr LineStyle kBody{95.0f, 95.5f, 13.5f, 400, 0.0f, {160, 162, 168}};
constexpr std::string_view kHeaderText = "KESTRAVA";

// A Pango layout of one line at scale s; `width_px` > 0 ends it in an ellipsis.
LayoutPtr line_layout(std::string_view text, const LineStyle& style, float s, int width_px) {
    PangoContext* context = thread_context();
    LayoutPtr layout(pango_layout_new(context));
    float size_px = style.size * s;
    PangoFontDescription* font = pango_font_description_new();
    std::string families = toast_font_families(size_px, style.weight);
    pango_font_description_set_family(font, families.c_str());
    pango_font_description_set_weight(
        font, style.weight >= 600 ? PANGO_WEIGHT_SEMIBOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(
        font, static_cast<double>(std::round(size_px)) * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    int spacing = static_cast<int>(std::round(style.spacing * s));
    if (spacing != 0) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(spacing * PANGO_SCALE));
        pango_layout_set_attributes(layout.get(), attrs);
        pango_attr_list_unref(attrs);
    }
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    if (width_px > 0) {
        pango_layout_set_width(layout.get(), width_px * PANGO_SCALE);
        pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    }
    return layout;
}

// Logical width in device pixels; 0 for an empty line.
int line_width(std::string_view text, const LineStyle& style, float s) {
    if (text.empty()) return 0;
    LayoutPtr layout = line_layout(text, style, s, 0);
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
    return logical.width;
}

// Draws one line into an A8 surface of the canvas's size and paints its colour
// with that coverage. A line whose surface cannot be made is left out.
void paint_line(ToastCanvas& canvas, std::string_view text, const LineStyle& style, float s,
                float card_width) {
    if (text.empty()) return;
    int x = static_cast<int>(style.x * s);
    int baseline = static_cast<int>(style.baseline * s);
    int right = static_cast<int>(card_width * s);
    LayoutPtr layout = line_layout(text, style, s, std::max(right - x, 1));
    const double top =
        baseline - static_cast<double>(pango_layout_get_baseline(layout.get())) / PANGO_SCALE;

    // Only the rows the line can touch are drawn: its ink and logical boxes, plus a
    // pixel of anti-aliasing either side.
    PangoRectangle ink{};
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout.get(), &ink, &logical);
    const int band_top = std::clamp(
        static_cast<int>(std::floor(top)) + std::min(ink.y, logical.y) - 2, 0, canvas.height);
    const int band_bottom =
        std::clamp(static_cast<int>(std::ceil(top)) +
                       std::max(ink.y + ink.height, logical.y + logical.height) + 2,
                   band_top, canvas.height);
    if (band_bottom <= band_top) return;

    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_A8, canvas.width, band_bottom - band_top);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_move_to(cr, x, top - band_top);
    pango_cairo_show_layout(cr, layout.get());
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    ToastColour colour = colour_of(style.colour);
    for (int y = band_top; y < band_bottom; ++y) {
        const unsigned char* row = data + static_cast<std::ptrdiff_t>(y - band_top) * stride;
        for (int px = 0; px < canvas.width; ++px) {
            // Most of the band is blank: eight clear bytes are passed over at once.
            std::uint64_t eight = 1;
            if (px + 8 <= canvas.width) std::memcpy(&eight, row + px, sizeof eight);
            if (eight == 0) {
                px += 7;
                continue;
            }
            if (row[px] == 0) continue;
            paint_coverage(canvas.at(px, y), colour, static_cast<float>(row[px]) / 255.0f);
        }
    }
    cairo_surface_destroy(surface);
}

std::string blank_controls(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return text;
}

// The kind's mark around (62s, 81s) in units u = 1.22s.
void paint_mark(ToastCanvas& canvas, ToastKind kind, float s) {
    float u = 1.22f * s;
    float cx = 62.0f * s;
    float cy = 81.0f * s;
    PixelBox box{
        static_cast<int>(std::floor(cx - 16.0f * u)), static_cast<int>(std::floor(cy - 16.0f * u)),
        static_cast<int>(std::ceil(cx + 16.0f * u)), static_cast<int>(std::ceil(cy + 16.0f * u))};
    ToastColour accent = colour_of(toast_accent(kind));
    auto at = [&](float ox, float oy) { return CardPoint{cx + ox * u, cy + oy * u}; };

    if (kind != ToastKind::Warning) {
        PixelBox b = clip(box, canvas);
        for (int y = b.y0; y < b.y1; ++y) {
            for (int x = b.x0; x < b.x1; ++x) {
                float dx = static_cast<float>(x) + 0.5f - cx;
                float dy = static_cast<float>(y) + 0.5f - cy;
                float d = std::sqrt(dx * dx + dy * dy);
                float a = clamp01(0.8f * u - std::fabs(d - 12.2f * u) + 0.5f);
                paint_coverage(canvas.at(x, y), accent, a);
            }
        }
    }
    switch (kind) {
        case ToastKind::Success: {
            const CardSegment check[] = {{at(-5.8f, 0.2f), at(-1.8f, 4.2f)},
                                         {at(-1.8f, 4.2f), at(5.9f, -3.8f)}};
            stroke_coverage(canvas, accent, box, check, 2.0f, u);
            break;
        }
        case ToastKind::Error: {
            const CardSegment bar[] = {{at(0, -6.2f), at(0, 2.0f)}};
            stroke_coverage(canvas, accent, box, bar, 2.1f, u);
            disc_coverage(canvas, accent, box, at(0, 5.9f), 1.35f, u);
            break;
        }
        case ToastKind::Info: {
            disc_coverage(canvas, accent, box, at(0, -5.8f), 1.35f, u);
            const CardSegment bar[] = {{at(0, -1.8f), at(0, 6.2f)}};
            stroke_coverage(canvas, accent, box, bar, 2.1f, u);
            break;
        }
        case ToastKind::Warning: {
            const CardSegment triangle[] = {{at(0, -11.2f), at(13.2f, 10.6f)},
                                            {at(13.2f, 10.6f), at(-13.2f, 10.6f)},
                                            {at(-13.2f, 10.6f), at(0, -11.2f)}};
            stroke_coverage(canvas, accent, box, triangle, 1.7f, u);
            const CardSegment bar[] = {{at(0, -3.6f), at(0, 3.3f)}};
            stroke_coverage(canvas, accent, box, bar, 1.9f, u);
            disc_coverage(canvas, accent, box, at(0, 6.9f), 1.15f, u);
            break;
        }
    }
}

// 0..1 to 0..255, rounded half away from zero (the value is never negative).
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(clamp01(v) * 255.0f + 0.5f); }

// Float RGBA to ARGB32 bytes (B, G, R, A), pixel by pixel as to_byte does it.
void to_argb32(const std::vector<float>& rgba, std::vector<std::uint8_t>& bytes) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four pixels at a time: the same clamp, multiply, add and truncation, in lanes.
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(255.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    auto lanes = [&](std::size_t at) {
        __m128 v = _mm_loadu_ps(&rgba[at]);
        v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));  // B, G, R, A
        v = _mm_min_ps(_mm_max_ps(v, zero), one);
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), half));
    };
    for (; i + 16 <= rgba.size(); i += 16) {
        __m128i low = _mm_packs_epi32(lanes(i), lanes(i + 4));
        __m128i high = _mm_packs_epi32(lanes(i + 8), lanes(i + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&bytes[i]), _mm_packus_epi16(low, high));
    }
#endif
    for (; i + 3 < rgba.size(); i += 4) {
        bytes[i + 0] = to_byte(rgba[i + 2]);
        bytes[i + 1] = to_byte(rgba[i + 1]);
        bytes[i + 2] = to_byte(rgba[i + 0]);
        bytes[i + 3] = to_byte(rgba[i + 3]);
    }
}

}  // namespace

ToastCanvas::ToastCanvas(int w, int h)
    : width(w), height(h), rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) {}

void paint_coverage(float* pixel, ToastColour c, float a) {
    if (!(a > 0.0f)) return;
    float keep = 1.0f - a;
    pixel[0] = pixel[0] * keep + c.r * a;
    pixel[1] = pixel[1] * keep + c.g * a;
    pixel[2] = pixel[2] * keep + c.b * a;
    pixel[3] = pixel[3] * keep + a;
}

void stroke_coverage(ToastCanvas& canvas, ToastColour colour, PixelBox box,
                     std::span<const CardSegment> segments, float width, float unit) {
    PixelBox b = clip(box, canvas);
    float half = width * unit / 2.0f;
    for (int y = b.y0; y < b.y1; ++y) {
        for (int x = b.x0; x < b.x1; ++x) {
            float px = static_cast<float>(x) + 0.5f;
            float py = static_cast<float>(y) + 0.5f;
            float best = 0.0f;
            for (const CardSegment& seg : segments) {
                float dx = seg.b.x - seg.a.x;
                float dy = seg.b.y - seg.a.y;
                float len2 = std::max(dx * dx + dy * dy, 0.000001f);
                float t = clamp01(((px - seg.a.x) * dx + (py - seg.a.y) * dy) / len2);
                float nx = px - (seg.a.x + t * dx);
                float ny = py - (seg.a.y + t * dy);
                float d = std::sqrt(nx * nx + ny * ny);
                best = std::max(best, clamp01(0.5f + half - d));
            }
            paint_coverage(canvas.at(x, y), colour, best);
        }
    }
}

void disc_coverage(ToastCanvas& canvas, ToastColour colour, PixelBox box, CardPoint centre,
                   float radius, float unit) {
    PixelBox b = clip(box, canvas);
    for (int y = b.y0; y < b.y1; ++y) {
        for (int x = b.x0; x < b.x1; ++x) {
            float dx = static_cast<float>(x) + 0.5f - centre.x;
            float dy = static_cast<float>(y) + 0.5f - centre.y;
            float d = std::sqrt(dx * dx + dy * dy);
            paint_coverage(canvas.at(x, y), colour, clamp01(radius * unit - d + 0.5f));
        }
    }
}

ToastLines split_toast_text(std::string_view text) {
    std::string whole = lossy_utf8(text);
    std::size_t feed = whole.find('\n');
    if (feed == std::string::npos) return {blank_controls(std::move(whole)), {}};
    return {blank_controls(whole.substr(0, feed)), blank_controls(whole.substr(feed + 1))};
}

std::string toast_font_families(float size_px, int weight) {
    std::string families = size_px > 16.0f ? "Segoe UI Variable Display" : "Segoe UI Variable Text";
    if (weight == 600) families += ",Segoe UI Semibold";
    families += ",Segoe UI,Noto Sans,Open Sans";
    return families;
}

ToastLayout layout_toast_text(std::string_view text, float s) {
    ToastLines lines = split_toast_text(text);
    const LineStyle& title_style = lines.body.empty() ? kTitleAlone : kTitle;
    float header = static_cast<float>(line_width(kHeaderText, kHeader, s));
    float title = static_cast<float>(line_width(lines.title, title_style, s));
    float body = static_cast<float>(line_width(lines.body, kBody, s));
    float widest = std::max({header / s + 23.5f, title / s + 75.0f, body / s + 75.0f});
    float cw = std::clamp(widest + 40.0f, 320.0f, 560.0f);
    ToastLayout layout;
    layout.card_width = cw;
    layout.width = static_cast<std::uint64_t>(std::ceil(s * (cw + 40.0f)));
    layout.height = static_cast<std::uint64_t>(std::ceil(s * 144.0f));
    return layout;
}

std::optional<ToastCard> paint_toast_card(ToastKind kind, std::string_view text, float s,
                                          const ToastLayout& layout) {
    if (layout.width == 0 || layout.height == 0 || layout.width > 1u << 15 ||
        layout.height > 1u << 15) {
        return std::nullopt;
    }
    ToastLines lines = split_toast_text(text);
    const int w = static_cast<int>(layout.width);
    const int h = static_cast<int>(layout.height);
    ToastCanvas canvas(w, h);
    const float cw = layout.card_width;
    const CardBox card = card_box(cw, s);
    CardBox shadow = card;
    shadow.cy += 4.0f * s;

    // Shadow everywhere but under the card, then the fill with its vertical gradient
    // and the faint edge line over the card's box widened by a pixel; one pass, in
    // that order per pixel. Inside the card's straight middle (d <= -13s) there is no
    // shadow and no edge line, and the fill covers 0.8 of a transparent pixel.
    const PixelBox fill_box = clip(
        {static_cast<int>(std::floor(20.0f * s)) - 1, static_cast<int>(std::floor(20.0f * s)) - 1,
         static_cast<int>(std::ceil((20.0f + cw) * s)) + 1,
         static_cast<int>(std::ceil(124.0f * s)) + 1},
        canvas);
    const float inner_hx = card.hx - card.r;
    const float inner_hy = card.hy - card.r;
    // Beyond 14 pixels from the shadow's box the shadow is 0 (t = 1): nothing there.
    const PixelBox reach = clip({static_cast<int>(std::floor(shadow.cx - shadow.hx - 14.0f)),
                                 static_cast<int>(std::floor(card.cy - card.hy - 14.0f)),
                                 static_cast<int>(std::ceil(shadow.cx + shadow.hx + 14.0f)),
                                 static_cast<int>(std::ceil(shadow.cy + shadow.hy + 14.0f))},
                                canvas);
    const int x_begin = std::min(reach.x0, fill_box.x0);
    const int x_end = std::max(reach.x1, fill_box.x1);
    // Columns between the corners, [flat_x0, flat_x1): there, above and below the
    // straight middle, both distances depend on the row only.
    int flat_x0 = x_end;
    int flat_x1 = x_end;
    for (int x = x_begin; x < x_end; ++x) {
        if (std::fabs(static_cast<float>(x) + 0.5f - card.cx) - inner_hx > 0.0f) continue;
        if (flat_x0 == x_end) flat_x0 = x;
        flat_x1 = x + 1;
    }
    std::vector<float> side_card;    // by x - x_begin
    std::vector<float> side_shadow;  // by x - x_begin
    std::vector<std::uint8_t> side_fixed;
    for (int y = std::min(reach.y0, fill_box.y0); y < std::max(reach.y1, fill_box.y1); ++y) {
        const float py = static_cast<float>(y) + 0.5f;
        const bool fill_row = y >= fill_box.y0 && y < fill_box.y1;
        const float v = clamp01((static_cast<float>(y) - 20.0f * s) / (104.0f * s));
        const ToastColour fill{0.16470589f - 0.02352941f * v, 0.16862746f - 0.02352941f * v,
                               0.18431373f - 0.02745098f * v};
        // One pixel from its distances to the card and (only asked for when the pixel
        // lies outside the card) to the shadow's box.
        auto shade = [&](int x, float d_card, auto&& shadow_distance) {
            float* pixel = canvas.at(x, y);
            const float outside = 1.0f - clamp01(0.5f - d_card);
            if (outside > 0.0f) {
                float t = clamp01((shadow_distance() + 2.0f) / 16.0f);
                float a = 0.38f * (1.0f - t * t * (3.0f - 2.0f * t)) * outside;
                paint_coverage(pixel, ToastColour{0, 0, 0}, a);
            }
            if (fill_row && x >= fill_box.x0 && x < fill_box.x1) {
                paint_coverage(pixel, fill, 0.8f * clamp01(0.5f - d_card));
                float a = 0.2f * (clamp01(0.5f - d_card) - clamp01(0.5f - (d_card + 1.4f * s)));
                paint_coverage(pixel, ToastColour{1, 1, 1}, a);
            }
        };
        auto paint_pixel = [&](int x) {
            const float px = static_cast<float>(x) + 0.5f;
            shade(x, card.distance(px, py), [&] { return shadow.distance(px, py); });
        };
        // The canvas is still empty, so a span of equal pixels is one pixel worked
        // out and copied along.
        auto repeat = [&](const float* value, int x0, int x1) {
            for (int x = x0; x < x1; ++x) std::copy_n(value, 4, canvas.at(x, y));
        };
        const float card_qy = std::fabs(py - card.cy) - inner_hy;
        const float shadow_qy = std::fabs(py - shadow.cy) - (shadow.hy - shadow.r);
        if (card_qy <= 0.0f) {
            // Inside the straight middle [inner_x0, inner_x1) the fill's 0.8 is all.
            const int inner_x0 =
                std::max(0, static_cast<int>(std::ceil(card.cx - inner_hx - 0.5f)));
            const int inner_x1 =
                std::min(w, static_cast<int>(std::floor(card.cx + inner_hx - 0.5f)) + 1);
            const float inner[4] = {fill.r * 0.8f, fill.g * 0.8f, fill.b * 0.8f, 0.8f};
            repeat(inner, std::max(inner_x0, x_begin), std::min(inner_x1, x_end));
            // Beside it, when the row is also within the shadow's straight middle, a
            // column left or right of the corners' centres has the same two distances
            // in every such row: they are worked out at the first and kept.
            const bool side_rows = shadow_qy <= 0.0f;
            if (side_rows && side_card.empty()) {
                side_card.assign(static_cast<std::size_t>(x_end - x_begin), 0.0f);
                side_shadow.assign(side_card.size(), 0.0f);
                side_fixed.assign(side_card.size(), 0);
                for (int x = x_begin; x < x_end; ++x) {
                    const float px = static_cast<float>(x) + 0.5f;
                    const std::size_t i = static_cast<std::size_t>(x - x_begin);
                    side_fixed[i] = std::fabs(px - card.cx) - inner_hx > 0.0f;
                    side_card[i] = card.distance(px, py);
                    side_shadow[i] = shadow.distance(px, py);
                }
            }
            auto paint_side = [&](int x) {
                const std::size_t i = static_cast<std::size_t>(x - x_begin);
                if (!side_rows || !side_fixed[i]) return paint_pixel(x);
                shade(x, side_card[i], [&] { return side_shadow[i]; });
            };
            for (int x = x_begin; x < std::min(inner_x0, x_end); ++x) paint_side(x);
            for (int x = std::max(inner_x1, x_begin); x < x_end; ++x) paint_side(x);
            continue;
        }
        if (flat_x0 >= flat_x1) {
            for (int x = x_begin; x < x_end; ++x) paint_pixel(x);
            continue;
        }
        // Above and below the straight middle, between the corners, the card's
        // distance depends on the row only, and so does the shadow's where it counts:
        // beyond its own straight middle, or not at all when the pixel is inside the
        // card.
        for (int x = x_begin; x <= flat_x0; ++x) paint_pixel(x);
        const bool row_flat =
            shadow_qy > 0.0f ||
            1.0f - clamp01(0.5f - card.distance(static_cast<float>(flat_x0) + 0.5f, py)) <= 0.0f;
        if (!row_flat) {
            for (int x = flat_x0 + 1; x < x_end; ++x) paint_pixel(x);
            continue;
        }
        repeat(canvas.at(flat_x0, y), flat_x0 + 1, flat_x1);
        for (int x = flat_x1; x < x_end; ++x) paint_pixel(x);
    }

    paint_mark(canvas, kind, s);

    paint_line(canvas, kHeaderText, kHeader, s, cw);
    paint_line(canvas, lines.title, lines.body.empty() ? kTitleAlone : kTitle, s, cw);
    paint_line(canvas, lines.body, kBody, s, cw);

    ToastCard out;
    out.width = layout.width;
    out.height = layout.height;
    out.pixels.resize(canvas.rgba.size());
    to_argb32(canvas.rgba, out.pixels);
    return out;
}

void flatten_toast_card(ToastCard& card) {
    constexpr int kBack[3] = {47, 43, 42};  // blue, green, red
    for (std::size_t i = 0; i + 3 < card.pixels.size(); i += 4) {
        int rest = 255 - card.pixels[i + 3];
        for (int c = 0; c < 3; ++c) {
            int v = card.pixels[i + c] + (kBack[c] * rest + 127) / 255;
            card.pixels[i + c] = static_cast<std::uint8_t>(std::min(v, 255));
        }
        card.pixels[i + 3] = 255;
    }
}

std::vector<RowSpan> toast_card_rows(const ToastLayout& layout, float s) {
    const CardBox card = card_box(layout.card_width, s);
    const int w = static_cast<int>(layout.width);
    std::vector<RowSpan> rows(layout.height);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        float py = static_cast<float>(y) + 0.5f;
        int first = -1;
        int last = -1;
        for (int x = 0; x < w; ++x) {
            if (card.distance(static_cast<float>(x) + 0.5f, py) <= 0.0f) {
                if (first < 0) first = x;
                last = x;
            }
        }
        if (first >= 0) rows[y] = {first, last + 1};
    }
    return rows;
}

Rgb8 toast_accent(ToastKind kind) {
    switch (kind) {
        case ToastKind::Success:
            return {125, 190, 140};
        case ToastKind::Error:
            return {232, 110, 110};
        case ToastKind::Info:
            return {115, 160, 230};
        case ToastKind::Warning:
            return {228, 170, 80};
    }
    return {115, 160, 230};
}

}  // namespace kestrava

// Fontconfig keeps a few allocations of its configuration until the process ends
// and never frees them. Sanitizer builds are told so here, beside the only code
// that draws text, so every program that paints a card exits cleanly under them.
// The capture-with-sound tests also see, now and then, one or two 36-byte blocks of
// libxcb (the size of an event) unfreed at exit, with no frame of ours on the stack;
// they are left out too, as they would fail a test that passed.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libxcb.so\n";
}
#endif
