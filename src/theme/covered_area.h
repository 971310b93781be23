// Leaving out what an opaque card hides. A card records the inside it paints opaque
// while the pass draws; before the frame is rendered, the draw commands of the
// windows below it are clipped to the bands around that inside, pixel for pixel as
// the OpenGL renderer clips, so the rasteriser fills nothing the card paints over
// (the dimmed backdrop and the page under the settings window are a window-sized
// blend each on a software rasteriser). The frame's pixels stay the same.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <vector>

namespace kestrava {

// Framebuffer pixels [x0, x1) × [y0, y1), rows counted from the top.
struct PixelRect {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;

    bool empty() const { return x1 <= x0 || y1 <= y0; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// How points map to the framebuffer: ImDrawData's DisplayPos and FramebufferScale,
// and the framebuffer's height.
struct PixelGrid {
    ImVec2 origin{0, 0};
    ImVec2 scale{1, 1};
    int height = 0;
};

// The pixels the renderer's scissor keeps for a clip rectangle (its own rounding).
PixelRect scissor_pixels(const ImVec4& clip, const PixelGrid& grid);

// A clip rectangle whose scissor keeps exactly `pixels`; none when the float
// arithmetic of the grid cannot give it.
std::optional<ImVec4> clip_for_pixels(const PixelRect& pixels, const PixelGrid& grid);

// `area` without `hidden`, as up to four disjoint rectangles (above, below, left,
// right).
std::vector<PixelRect> pixels_around(const PixelRect& area, const PixelRect& hidden);

// The pixels surely painted opaque by a filled rectangle with rounded corners:
// `rect` less the rounding and the anti-aliased edge, whole pixels only.
PixelRect opaque_inside(const ImRect& rect, float rounding, const PixelGrid& grid);

// The grid of the current frame (main viewport, display scale).
PixelGrid current_pixel_grid();

// Records that `list` has just painted `rect`, rounded by `rounding`, with an
// opaque colour (within its current clip rectangle).
void record_opaque_card(const ImDrawList& list, const ImRect& rect, float rounding);

// Clip rectangles covering the whole display except the opaque inside of `rect`
// rounded by `rounding`, for painting a shape under it once per band; the whole
// display when the inside cannot be left out exactly.
std::vector<ImVec4> clips_around_card(const ImRect& rect, float rounding);

// Clips the commands of the draw lists below each card recorded in this pass to
// the bands around its opaque inside; a command wholly inside is dropped. Run
// between ImGui::Render and the renderer.
void leave_out_covered(ImDrawData& data);

}  // namespace kestrava
