/*
 * Cuts covered areas out of draw commands in whole framebuffer pixels, so that nothing outside the
 * hole changes. While a pass draws, opaque cards add their hidden pixels to a per-pass list; once
 * the draw data is ready, commands in the lists drawn before a card's own are split around those
 * pixels. A cut turns a clip into pixels, the pixels into bands, and each band back into a clip,
 * which is accepted only if it maps to the same pixels again. Where it does not, the whole command
 * stays and costs only extra filling.
 */
#include "theme/covered_area.h"

#include <algorithm>
#include <cmath>

#include "theme/context_store.h"

namespace kestrava {

namespace {

// The anti-aliased edge of a filled shape, and a margin besides.
constexpr float kEdge = 2;
constexpr float kFar = 1 << 15;

// `owner` serves to find the card's place in the drawing order; it is compared by address.
struct Cover {
    const ImDrawList* owner = nullptr;
    PixelRect hidden;
};

// Rectangles that do not meet give an inverted result, which empty() reports as empty.
PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// A point coordinate near `pixels` (in framebuffer pixels) on the grid's axis.
float to_points(float pixels, float origin, float scale) { return pixels / scale + origin; }

// The pixels a command's triangles can touch, with a pixel to spare each side.
PixelRect drawn_pixels(const ImDrawList& list, const ImDrawCmd& command, const PixelGrid& grid) {
    // The bounds start inverted, so the first vertex sets both; a command without elements leaves
    // them inverted and yields an empty rectangle.
    ImVec2 min(kFar, kFar);
    ImVec2 max(-kFar, -kFar);
    for (unsigned i = 0; i < command.ElemCount; ++i) {
        const ImDrawIdx index = list.IdxBuffer[static_cast<int>(command.IdxOffset + i)];
        const ImVec2 pos = list.VtxBuffer[static_cast<int>(command.VtxOffset + index)].pos;
        min = ImMin(min, pos);
        max = ImMax(max, pos);
    }
    if (max.x < min.x) return {};
    // Rounded outwards and widened by one: points 10.4 to 20.2 at scale 1 and origin 0 give pixels
    // 9 to 22. A bound too small could drop something visible, while one too large only saves
    // less.
    return {static_cast<int>(std::floor((min.x - grid.origin.x) * grid.scale.x)) - 1,
            static_cast<int>(std::floor((min.y - grid.origin.y) * grid.scale.y)) - 1,
            static_cast<int>(std::ceil((max.x - grid.origin.x) * grid.scale.x)) + 1,
            static_cast<int>(std::ceil((max.y - grid.origin.y) * grid.scale.y)) + 1};
}

bool contains(const PixelRect& outer, const PixelRect& inner) {
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 &&
           inner.y1 <= outer.y1;
}

// The command clipped to the bands around `hidden` that its triangles reach: itself
// when they stay clear of `hidden`, nothing when they lie wholly inside.
std::vector<ImDrawCmd> split_command(const ImDrawList& list, const ImDrawCmd& command,
                                     const PixelRect& hidden, const PixelGrid& grid) {
    // A callback command has no triangles to measure, so it passes through in its place in the
    // order.
    if (command.UserCallback != nullptr) return {command};
    const PixelRect kept = scissor_pixels(command.ClipRect, grid);
    const PixelRect drawn = intersect(kept, drawn_pixels(list, command, grid));
    if (drawn.empty() || intersect(drawn, hidden).empty()) return {command};
    if (contains(hidden, drawn)) return {};
    std::vector<ImDrawCmd> pieces;
    for (const PixelRect& band : pixels_around(kept, hidden)) {
        if (intersect(band, drawn).empty()) continue;
        const std::optional<ImVec4> clip = clip_for_pixels(band, grid);
        // One band without an exact clip discards the pieces made so far, since drawing them
        // beside the whole command would blend pixels twice.
        if (!clip) return {command};
        // Each piece draws the same index range under its own clip. The bands do not overlap, so a
        // translucent shape still blends once per pixel.
        pieces.push_back(command);
        pieces.back().ClipRect = *clip;
    }
    return pieces;
}

// Pieces take the place of their command, which keeps the drawing order. A later cover then splits
// these pieces further.
void split_list(ImDrawList& list, const PixelRect& hidden, const PixelGrid& grid) {
    ImVector<ImDrawCmd> out;
    for (const ImDrawCmd& command : list.CmdBuffer) {
        for (const ImDrawCmd& piece : split_command(list, command, hidden, grid)) {
            out.push_back(piece);
        }
    }
    list.CmdBuffer.swap(out);
}

}  // namespace

PixelRect scissor_pixels(const ImVec4& clip, const PixelGrid& grid) {
    // As the OpenGL 3 renderer projects and truncates it.
    const ImVec2 min((clip.x - grid.origin.x) * grid.scale.x,
                     (clip.y - grid.origin.y) * grid.scale.y);
    const ImVec2 max((clip.z - grid.origin.x) * grid.scale.x,
                     (clip.w - grid.origin.y) * grid.scale.y);
    if (max.x <= min.x || max.y <= min.y) return {};
    const auto x = static_cast<int>(min.x);
    // Rows are truncated from the bottom edge, so both axes round differently. With height 600 and
    // scale 1, a clip from 10.5 to 20.5 keeps columns 10 to 20, but y = 579 and h = 10 give rows
    // 11 to 21.
    const auto y = static_cast<int>(static_cast<float>(grid.height) - max.y);
    const auto w = static_cast<int>(max.x - min.x);
    const auto h = static_cast<int>(max.y - min.y);
    return {x, grid.height - y - h, x + w, grid.height - y};
}

std::optional<ImVec4> clip_for_pixels(const PixelRect& pixels, const PixelGrid& grid) {
    if (pixels.empty()) return std::nullopt;
    // The renderer truncates towards zero: aim a quarter pixel inside each whole
    // pixel it is to reach, on the side truncation keeps.
    const auto width = static_cast<float>(pixels.x1 - pixels.x0);
    const auto height = static_cast<float>(pixels.y1 - pixels.y0);
    // Pixels 10 to 20 give x0 = 10.25 and x1 = 20.5: the start truncates to 10 and the width 10.25
    // to 10.
    const float x0 = static_cast<float>(pixels.x0) + (pixels.x0 >= 0 ? 0.25f : -0.25f);
    const float x1 = x0 + width + 0.25f;
    // Below the framebuffer's bottom the distance from it is negative and truncation goes the
    // other way, so the quarter pixel changes sign.
    const bool above_bottom = pixels.y1 <= grid.height;
    const float y1 = static_cast<float>(pixels.y1) + (above_bottom ? -0.25f : 0.25f);
    const float y0 = y1 - height - 0.25f;
    const ImVec4 clip(
        to_points(x0, grid.origin.x, grid.scale.x), to_points(y0, grid.origin.y, grid.scale.y),
        to_points(x1, grid.origin.x, grid.scale.x), to_points(y1, grid.origin.y, grid.scale.y));
    // Float rounding at large coordinates or odd scales can miss a pixel, so the result is
    // converted back and compared.
    if (scissor_pixels(clip, grid) != pixels) return std::nullopt;
    return clip;
}

std::vector<PixelRect> pixels_around(const PixelRect& area, const PixelRect& hidden) {
    const PixelRect inner = intersect(area, hidden);
    if (inner.empty()) return {area};
    // The upper and lower bands take the full width and the side bands only the rows between. An
    // area of 0 to 100 both ways with columns 20 to 60 and rows 30 to 70 hidden gives rows 0 to
    // 30, rows 70 to 100, columns 0 to 20 and columns 60 to 100. A fully hidden area gives no
    // band.
    const PixelRect bands[] = {{area.x0, area.y0, area.x1, inner.y0},
                               {area.x0, inner.y1, area.x1, area.y1},
                               {area.x0, inner.y0, inner.x0, inner.y1},
                               {inner.x1, inner.y0, area.x1, inner.y1}};
    std::vector<PixelRect> out;
    for (const PixelRect& band : bands) {
        if (!band.empty()) out.push_back(band);
    }
    return out;
}

PixelRect opaque_inside(const ImRect& rect, float rounding, const PixelGrid& grid) {
    // Insetting by the whole radius keeps clear of the corner curves. With radius 8 the inset is
    // 10, so points 100 to 300 at scale 1.25 become 137.5 to 362.5, rounded inwards to pixels 138
    // to 362.
    const float inset = std::max(rounding, 0.0f) + kEdge;
    const auto pixel = [](float point, float origin, float scale) {
        return (point - origin) * scale;
    };
    const float x0 = pixel(rect.Min.x + inset, grid.origin.x, grid.scale.x);
    const float y0 = pixel(rect.Min.y + inset, grid.origin.y, grid.scale.y);
    const float x1 = pixel(rect.Max.x - inset, grid.origin.x, grid.scale.x);
    const float y1 = pixel(rect.Max.y - inset, grid.origin.y, grid.scale.y);
    if (!(x1 > x0 && y1 > y0)) return {};
    return {static_cast<int>(std::ceil(x0)), static_cast<int>(std::ceil(y0)),
            static_cast<int>(std::floor(x1)), static_cast<int>(std::floor(y1))};
}

PixelGrid current_pixel_grid() {
    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    return {viewport->Pos, io.DisplayFramebufferScale,
            static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y)};
}

void record_opaque_card(const ImDrawList& list, const ImRect& rect, float rounding) {
    const PixelGrid grid = current_pixel_grid();
    const ImVec4 clip(list.GetClipRectMin().x, list.GetClipRectMin().y, list.GetClipRectMax().x,
                      list.GetClipRectMax().y);
    // Parts of the card outside the current clip are not painted and must not count as hiding
    // anything.
    const PixelRect hidden =
        intersect(opaque_inside(rect, rounding, grid), scissor_pixels(clip, grid));
    if (!hidden.empty()) pass_temp<std::vector<Cover>>("opaque_cards").push_back({&list, hidden});
}

std::vector<ImVec4> clips_around_card(const ImRect& rect, float rounding) {
    const PixelGrid grid = current_pixel_grid();
    const ImVec4 everything(-kFar, -kFar, kFar, kFar);
    const PixelRect all = scissor_pixels(everything, grid);
    std::vector<ImVec4> clips;
    // A card too small to have an opaque inside leaves a single band, the whole range.
    for (const PixelRect& band : pixels_around(all, opaque_inside(rect, rounding, grid))) {
        const std::optional<ImVec4> clip = clip_for_pixels(band, grid);
        if (!clip) return {everything};
        clips.push_back(*clip);
    }
    return clips;
}

void leave_out_covered(ImDrawData& data) {
    // Must run before the next frame begins: the list belongs to the current frame number and
    // starts empty in a new one.
    const auto& covers = pass_temp<std::vector<Cover>>("opaque_cards");
    if (covers.empty() || !data.Valid) return;
    const PixelGrid grid{data.DisplayPos, data.FramebufferScale,
                         static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y)};
    for (const Cover& cover : covers) {
        const auto end = data.CmdLists + data.CmdListsCount;
        const auto owner = std::find(data.CmdLists, end, cover.owner);
        // Draw lists are ordered from back to front, so the loop stops at the card's own list. If
        // that list is not in the draw data, the card was not drawn and nothing is cut.
        for (auto list = data.CmdLists; owner != end && list != owner; ++list) {
            split_list(**list, cover.hidden, grid);
        }
    }
}

}  // namespace kestrava
