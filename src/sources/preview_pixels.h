// The picker's pixel work, free of I/O: where a window's picture lands in the
// 384 × 216 still, area averaging of picture bands straight into it, the BGRA to
// RGBA conversions, and the choice and scaling of a window's icon from its
// _NET_WM_ICON words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrava {

inline constexpr std::uint32_t kPreviewWidth = 384;
inline constexpr std::uint32_t kPreviewHeight = 216;
inline constexpr std::size_t kPreviewBytes = std::size_t{kPreviewWidth} * kPreviewHeight * 4;
inline constexpr std::uint32_t kIconSide = 32;
inline constexpr std::size_t kIconBytes = std::size_t{kIconSide} * kIconSide * 4;

// Where a picture of w × h pixels lands in the still: scaled by
// s = min(384 / w, 216 / h) in single precision, truncated, centred on black.
struct PreviewPlacement {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PreviewPlacement&) const = default;
};
PreviewPlacement preview_placement(std::uint32_t width, std::uint32_t height);

// (R, G, B, 255) for every (B, G, R, A) pixel.
std::vector<std::uint8_t> preview_rgba(std::span<const std::uint8_t> bgra);
// With alpha the pixels keep it; without, pure black becomes transparent black and
// every other pixel is opaque.
std::vector<std::uint8_t> icon_rgba(std::span<const std::uint8_t> bgra, bool has_alpha);

// Area averaging of a w × h picture into its placement in a 384 × 216 BGRA still,
// fed band by band (rows top to bottom, any band height), so no copy of the whole
// picture is ever held. Parts of the picture never fed stay black.
class PreviewScaler {
   public:
    PreviewScaler(std::uint32_t width, std::uint32_t height);

    // Adds the rows [top, top + rows) of the columns [left, left + columns) of the
    // picture. `pixels` holds 32-bit pixels 0xXXRRGGBB (B, G, R, X bytes) with
    // `stride` bytes between rows. Pixels outside the picture are ignored.
    void add_band(std::uint32_t left, std::uint32_t top, std::uint32_t columns, std::uint32_t rows,
                  std::span<const std::uint8_t> pixels, std::size_t stride);

    // The still: 331,776 BGRA bytes, opaque, black around the placement.
    std::vector<std::uint8_t> finish() const;

    const PreviewPlacement& placement() const { return placement_; }

   private:
    std::uint32_t width_;
    std::uint32_t height_;
    PreviewPlacement placement_;
    // Per target pixel of the placement: sums of B, G, R, and the covered area.
    std::vector<float> sums_;
};

// One entry of a _NET_WM_ICON property: its size and its ARGB words.
struct WmIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint32_t> argb;
};

// The entries (w, h, w·h words) in order, stopping at the first with a side of 0 or
// above 512 or with too few words left.
std::vector<WmIcon> wm_icon_entries(std::span<const std::uint32_t> words);

// The smallest entry with both sides at least 32, else the largest; none for none.
std::optional<WmIcon> pick_wm_icon(const std::vector<WmIcon>& entries);

// The icon scaled to 32 × 32 (area average down, bilinear up) as B, G, R, A bytes.
std::vector<std::uint8_t> scale_icon(const WmIcon& icon);

// The program icon as 4,096 RGBA bytes from the property's words; none without a
// valid entry. The alpha rule of icon_rgba applies.
std::optional<std::vector<std::uint8_t>> icon_from_wm_words(std::span<const std::uint32_t> words);

}  // namespace kestrava
