/*
 * Converts raw pixels into the fixed-size pictures of the picker. PreviewScaler is built for a
 * source size, is fed the source in bands by add_band, and finish divides the collected sums into
 * a padded still. It keeps the channel order it was given; preview_rgba does the swap from BGRA.
 * For window icons, icon_from_wm_words runs the whole chain: split the words into entries, pick
 * one, scale it and convert it to RGBA.
 */
#include "sources/preview_pixels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrava {

namespace {

constexpr std::uint32_t kLargestIconSide = 512;

// trunc(v), 0 for not-a-number, saturating at the 32-bit range.
std::uint32_t saturating_trunc(float v) {
    // Written as a negated test so that not-a-number, which fails every comparison, also gives 0.
    if (!(v > 0)) return 0;
    // As a float this constant rounds to 2^32, so any value that passes below it fits the cast.
    if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

// For each of `from` source cells, the target cells it covers with their share of
// the cell's area, when [0, from) is mapped onto [0, to).
struct AxisMap {
    std::vector<std::uint32_t> first;  // per source cell: index into cells, then the end
    std::vector<std::pair<std::uint32_t, float>> cells;
};

// Mapping 3 cells onto 2 gives a scale of 2/3. Cell 0 covers 2/3 of target 0, cell 1 covers 1/3 of
// target 0 and 1/3 of target 1, and cell 2 covers 2/3 of target 1, so `first` becomes 0, 1, 3, 4.
AxisMap axis_map(std::uint32_t from, std::uint32_t to) {
    AxisMap map;
    map.first.reserve(std::size_t{from} + 1);
    const double scale = static_cast<double>(to) / from;
    for (std::uint32_t s = 0; s < from; ++s) {
        map.first.push_back(static_cast<std::uint32_t>(map.cells.size()));
        const double a = s * scale;
        const double b = (s + 1) * scale;
        // The t < to bound keeps a rounded-up end from adding a cell past the target.
        for (auto t = static_cast<std::uint32_t>(a); t < to && t < b; ++t) {
            const double share = std::min<double>(b, t + 1) - std::max<double>(a, t);
            if (share > 0) map.cells.emplace_back(t, static_cast<float>(share));
        }
    }
    // The closing entry lets callers read first[s + 1] for the last source cell too.
    map.first.push_back(static_cast<std::uint32_t>(map.cells.size()));
    return map;
}

// The weighted mean, rounded to nearest: a sum of 300 over an area of 2 gives 150. `area` must not
// be 0; callers skip empty cells or pass 1.
std::uint8_t channel(float sum, float area) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(sum / area), 0L, 255L));
}

}  // namespace

// Fits the source inside the preview with its proportions kept, enlarging small ones. For a 384 ×
// 216 preview, a 1024 × 1024 source gets min(0.375, 0.2109375) as its scale, hence 216 × 216 at x
// = 84, y = 0.
PreviewPlacement preview_placement(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return {};
    const float by_width = static_cast<float>(kPreviewWidth) / static_cast<float>(width);
    const float by_height = static_cast<float>(kPreviewHeight) / static_cast<float>(height);
    const float s = std::isnan(by_height) ? by_width : std::min(by_width, by_height);
    PreviewPlacement p;
    // Truncation can bring a very thin source down to 0 on one side; add_band and finish then draw
    // nothing.
    p.width = std::min(saturating_trunc(s * static_cast<float>(width)), kPreviewWidth);
    p.height = std::min(saturating_trunc(s * static_cast<float>(height)), kPreviewHeight);
    p.x = (kPreviewWidth - p.width) / 2;
    p.y = (kPreviewHeight - p.height) / 2;
    return p;
}

std::vector<std::uint8_t> preview_rgba(std::span<const std::uint8_t> bgra) {
    // Rounded down to whole pixels: 10 input bytes give 8 output bytes.
    std::vector<std::uint8_t> out(bgra.size() / 4 * 4);
    for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
        out[i] = bgra[i + 2];
        out[i + 1] = bgra[i + 1];
        out[i + 2] = bgra[i];
        // The source's fourth byte is ignored and the picture is made opaque.
        out[i + 3] = 255;
    }
    return out;
}

std::vector<std::uint8_t> icon_rgba(std::span<const std::uint8_t> bgra, bool has_alpha) {
    std::vector<std::uint8_t> out(bgra.size() / 4 * 4);
    for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
        const std::uint8_t b = bgra[i];
        const std::uint8_t g = bgra[i + 1];
        const std::uint8_t r = bgra[i + 2];
        std::uint8_t a = bgra[i + 3];
        // Without usable alpha, pure black becomes transparent and any other colour opaque.
        if (!has_alpha) a = (r | g | b) != 0 ? 255 : 0;
        out[i] = r;
        out[i + 1] = g;
        out[i + 2] = b;
        out[i + 3] = a;
    }
    return out;
}

PreviewScaler::PreviewScaler(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), placement_(preview_placement(width, height)) {
    // Four floats per pixel of the placed picture, bars excluded: three weighted colour sums and
    // the total weight.
    sums_.assign(std::size_t{placement_.width} * placement_.height * 4, 0.0f);
}

// Adds a rectangle of the source, given in source coordinates, with `stride` bytes from one row to
// the next. The sums only accumulate, so bands may come in any order.
void PreviewScaler::add_band(std::uint32_t left, std::uint32_t top, std::uint32_t columns,
                             std::uint32_t rows, std::span<const std::uint8_t> pixels,
                             std::size_t stride) {
    if (placement_.width == 0 || placement_.height == 0) return;
    // Also keeps the subtractions below from wrapping around.
    if (left >= width_ || top >= height_) return;
    columns = std::min(columns, width_ - left);
    rows = std::min(rows, height_ - top);
    // Only the band's own stretch of each axis is mapped.
    const double kx = static_cast<double>(placement_.width) / width_;
    const double ky = static_cast<double>(placement_.height) / height_;
    auto spans = [](std::uint32_t s, double k, std::uint32_t to,
                    std::vector<std::pair<std::uint32_t, float>>& out) {
        out.clear();
        const double a = s * k;
        const double b = (s + 1) * k;
        for (auto t = static_cast<std::uint32_t>(a); t < to && t < b; ++t) {
            const double share = std::min<double>(b, t + 1) - std::max<double>(a, t);
            if (share > 0) out.emplace_back(t, static_cast<float>(share));
        }
    };
    // The columns are mapped once for the band and reused for each row; col_first[c] to
    // col_first[c + 1] bounds the targets of column c.
    std::vector<std::uint32_t> col_first;
    std::vector<std::pair<std::uint32_t, float>> col_cells;
    std::vector<std::pair<std::uint32_t, float>> one;
    col_first.reserve(std::size_t{columns} + 1);
    for (std::uint32_t c = 0; c < columns; ++c) {
        col_first.push_back(static_cast<std::uint32_t>(col_cells.size()));
        // Uses the absolute source column, so a target pixel split between two bands gets its
        // proper share from each.
        spans(left + c, kx, placement_.width, one);
        col_cells.insert(col_cells.end(), one.begin(), one.end());
    }
    col_first.push_back(static_cast<std::uint32_t>(col_cells.size()));

    std::vector<std::pair<std::uint32_t, float>> row_cells;
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::size_t offset = r * stride;
        // Ends at the first row that is not wholly in the buffer; rows added before it stay. Only
        // the pixels are required, so the last row may lack its padding.
        if (offset + std::size_t{columns} * 4 > pixels.size()) return;
        const std::uint8_t* line = pixels.data() + offset;
        spans(top + r, ky, placement_.height, row_cells);
        for (const auto& [ty, wy] : row_cells) {
            float* target_row = sums_.data() + std::size_t{ty} * placement_.width * 4;
            for (std::uint32_t c = 0; c < columns; ++c) {
                const std::uint8_t* px = line + std::size_t{c} * 4;
                for (std::uint32_t i = col_first[c]; i < col_first[c + 1]; ++i) {
                    const auto& [tx, wx] = col_cells[i];
                    // The area of the target pixel that this source pixel covers: half of it on
                    // both axes gives 0.25.
                    const float w = wx * wy;
                    float* cell = target_row + std::size_t{tx} * 4;
                    cell[0] += px[0] * w;
                    cell[1] += px[1] * w;
                    cell[2] += px[2] * w;
                    cell[3] += w;
                }
            }
        }
    }
}

// Starts from opaque black, which remains as the bars and wherever no band has arrived. The sums
// are not changed, so more bands can follow.
std::vector<std::uint8_t> PreviewScaler::finish() const {
    std::vector<std::uint8_t> out(kPreviewBytes, 0);
    for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    for (std::uint32_t y = 0; y < placement_.height; ++y) {
        for (std::uint32_t x = 0; x < placement_.width; ++x) {
            const float* cell = sums_.data() + (std::size_t{y} * placement_.width + x) * 4;
            if (cell[3] <= 0) continue;
            std::uint8_t* px =
                out.data() +
                ((std::size_t{placement_.y} + y) * kPreviewWidth + placement_.x + x) * 4;
            px[0] = channel(cell[0], cell[3]);
            px[1] = channel(cell[1], cell[3]);
            px[2] = channel(cell[2], cell[3]);
        }
    }
    return out;
}

// Each entry is a width, a height and then width × height pixel words, so a 16 × 16 icon takes 2 +
// 256 = 258 words.
std::vector<WmIcon> wm_icon_entries(std::span<const std::uint32_t> words) {
    std::vector<WmIcon> entries;
    std::size_t at = 0;
    while (words.size() - at >= 2) {
        const std::uint32_t w = words[at];
        const std::uint32_t h = words[at + 1];
        // A bad size leaves no way to find the next entry, so reading stops and the entries found
        // so far are kept.
        if (w == 0 || h == 0 || w > kLargestIconSide || h > kLargestIconSide) break;
        const std::size_t count = std::size_t{w} * h;
        // Compares against the words left after the two sizes, so an entry cut short is dropped
        // whole.
        if (words.size() - at - 2 < count) break;
        entries.push_back({w, h, words.subspan(at + 2, count)});
        at += 2 + count;
    }
    return entries;
}

// Prefers the smallest icon that covers the target on both sides, so that scaling down loses
// little, and otherwise takes the largest by area. Equal areas keep the earlier entry; an empty
// list gives nothing.
std::optional<WmIcon> pick_wm_icon(const std::vector<WmIcon>& entries) {
    std::optional<WmIcon> smallest_fit;
    std::optional<WmIcon> largest;
    auto area = [](const WmIcon& i) { return std::size_t{i.width} * i.height; };
    for (const WmIcon& entry : entries) {
        if (entry.width >= kIconSide && entry.height >= kIconSide &&
            (!smallest_fit || area(entry) < area(*smallest_fit))) {
            smallest_fit = entry;
        }
        if (!largest || area(entry) > area(*largest)) largest = entry;
    }
    return smallest_fit ? smallest_fit : largest;
}

// Returns B, G, R, A bytes. An icon at least as large as the target on both sides is averaged by
// area; otherwise it is sampled bilinearly. Neither side may be 0, as wm_icon_entries ensures.
std::vector<std::uint8_t> scale_icon(const WmIcon& icon) {
    std::vector<std::uint8_t> out(kIconBytes, 0);
    auto channel_of = [](std::uint32_t word, int i) {
        return static_cast<float>((word >> (8 * i)) & 0xffu);  // B, G, R, A
    };
    const bool down_x = icon.width >= kIconSide;
    const bool down_y = icon.height >= kIconSide;
    if (down_x && down_y) {
        const AxisMap xs = axis_map(icon.width, kIconSide);
        const AxisMap ys = axis_map(icon.height, kIconSide);
        // Five floats per pixel: four channel sums and the weight.
        std::vector<float> sums(std::size_t{kIconSide} * kIconSide * 5, 0.0f);
        for (std::uint32_t sy = 0; sy < icon.height; ++sy) {
            for (std::uint32_t yi = ys.first[sy]; yi < ys.first[sy + 1]; ++yi) {
                const auto& [ty, wy] = ys.cells[yi];
                for (std::uint32_t sx = 0; sx < icon.width; ++sx) {
                    const std::uint32_t word = icon.argb[std::size_t{sy} * icon.width + sx];
                    for (std::uint32_t xi = xs.first[sx]; xi < xs.first[sx + 1]; ++xi) {
                        const auto& [tx, wx] = xs.cells[xi];
                        float* cell = sums.data() + (std::size_t{ty} * kIconSide + tx) * 5;
                        const float w = wx * wy;
                        for (int c = 0; c < 4; ++c) cell[c] += channel_of(word, c) * w;
                        cell[4] += w;
                    }
                }
            }
        }
        for (std::size_t i = 0; i < std::size_t{kIconSide} * kIconSide; ++i) {
            const float* cell = sums.data() + i * 5;
            if (cell[4] <= 0) continue;
            for (int c = 0; c < 4; ++c) out[i * 4 + c] = channel(cell[c], cell[4]);
        }
        return out;
    }
    // Bilinear, sampling at the target pixels' centres.
    auto sample = [&](float fx, float fy, int c) {
        // Target centres near the border fall outside the source's pixel centres; clamping repeats
        // the edge pixel there.
        const float x = std::clamp(fx, 0.0f, static_cast<float>(icon.width - 1));
        const float y = std::clamp(fy, 0.0f, static_cast<float>(icon.height - 1));
        const auto x0 = static_cast<std::uint32_t>(x);
        const auto y0 = static_cast<std::uint32_t>(y);
        // At the last column or row the neighbour is the pixel itself, so the index stays inside
        // the icon.
        const std::uint32_t x1 = std::min(x0 + 1, icon.width - 1);
        const std::uint32_t y1 = std::min(y0 + 1, icon.height - 1);
        const float ax = x - static_cast<float>(x0);
        const float ay = y - static_cast<float>(y0);
        auto at = [&](std::uint32_t px, std::uint32_t py) {
            return channel_of(icon.argb[std::size_t{py} * icon.width + px], c);
        };
        const float top = at(x0, y0) * (1 - ax) + at(x1, y0) * ax;
        const float bottom = at(x0, y1) * (1 - ax) + at(x1, y1) * ax;
        return top * (1 - ay) + bottom * ay;
    };
    const float kx = static_cast<float>(icon.width) / kIconSide;
    const float ky = static_cast<float>(icon.height) / kIconSide;
    for (std::uint32_t ty = 0; ty < kIconSide; ++ty) {
        for (std::uint32_t tx = 0; tx < kIconSide; ++tx) {
            // The half-pixel shifts line up the centres. With an icon half the target's width,
            // target 0 samples at -0.25, clamped to 0, and target 1 at 0.25.
            const float fx = (static_cast<float>(tx) + 0.5f) * kx - 0.5f;
            const float fy = (static_cast<float>(ty) + 0.5f) * ky - 0.5f;
            for (int c = 0; c < 4; ++c) {
                // An area of 1 leaves only the rounding and the clamp.
                out[(std::size_t{ty} * kIconSide + tx) * 4 + c] = channel(sample(fx, fy, c), 1);
            }
        }
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> icon_from_wm_words(std::span<const std::uint32_t> words) {
    const std::optional<WmIcon> icon = pick_wm_icon(wm_icon_entries(words));
    if (!icon) return std::nullopt;
    const std::vector<std::uint8_t> bgra = scale_icon(*icon);
    bool has_alpha = false;
    // Alpha that is 0 in every scaled pixel counts as missing, so icon_rgba derives it from the
    // colours; otherwise the icon would be invisible.
    for (std::size_t i = 3; i < bgra.size(); i += 4) has_alpha = has_alpha || bgra[i] != 0;
    return icon_rgba(bgra, has_alpha);
}

}  // namespace kestrava
