// The strip under the player: one row of small tiles of the current tab's files
// that marks the open file, centres it once when it is opened, scrolls with the
// wheel and two round arrow buttons, and loads thumbnails only near what is seen.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <utility>

namespace kestrava {

class GalleryView;

inline constexpr float kStripTileWidth = 160;
inline constexpr float kStripTileHeight = 90;
inline constexpr float kStripPitch = 170;  // tile and gap
inline constexpr float kStripMaxHeight = 104;
inline constexpr float kStripButtonOffset = 22;
inline constexpr float kStripButtonRadius = 16;
inline constexpr float kStripButtonStep = 0.8f;  // of the visible width

// The tile row's width for n files.
float strip_content_width(std::size_t n);

// The tiles laid out for a visible range [left, right) of the row (content
// coordinates): those within one visible width on either side, as [first, end).
std::pair<std::size_t, std::size_t> strip_tile_range(float left, float right, std::size_t n);

// Which scroll buttons show at scroll offset `offset`, visible width `width` and
// content width `content`: the left one past the start, the right one before the end.
struct StripButtons {
    bool left = false;
    bool right = false;
};
StripButtons strip_buttons(float offset, float width, float content);

struct StripResult {
    // The file whose tile was clicked in this pass (never the open one).
    std::optional<std::filesystem::path> clicked;
    // A scroll waits for the next pass, which should come at once.
    bool wants_pass = false;
};

// Draws the strip of `view` at the cursor across the available width. Its scroll
// state lives in the toolkit's per-id memory under an id from the current id scope.
StripResult gallery_strip(GalleryView& view, const std::filesystem::path& open_file);

}  // namespace kestrava
