// A copy of one frame's ImGui draw data that tests read back: the texts drawn (glyph
// quads mapped back through the font atlas), the colour of any pixel after the GL
// blend (a CPU raster of the triangles, clip rects and atlas), the whole frame as an
// image, and the draw order of what covers a point.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notify/toast_card.h"
#include "theme/color.h"

namespace kestrava::test {

// An ImGui colour (straight alpha) as the design's premultiplied colour.
Color from_imgui(ImU32 colour);
std::string describe(const Color& c);

// Rasters are in the card layout: B, G, R, A bytes a pixel, opaque.
using Image = ToastCard;

struct DrawnText {
    std::string utf8;  // lines of one paragraph (wrapped text) joined by a space
    ImRect box;        // points
    float size = 0;    // the drawn font size in points
    Color colour;      // premultiplied
};

class DrawProbe {
   public:
    DrawProbe() = default;
    // Copies the draw data. The atlas must outlive the probe (font sets live for the
    // whole test program).
    DrawProbe(const ImDrawData& data, const ImFontAtlas* atlas);

    // Every run of glyphs drawn, in draw order.
    std::vector<DrawnText> texts() const;
    // The first drawn text equal to `utf8`.
    std::optional<DrawnText> find_text(std::string_view utf8) const;
    bool has_text(std::string_view utf8) const { return find_text(utf8).has_value(); }

    // The framebuffer colour at a point (points) after the whole frame; opaque.
    Color colour_at(ImVec2 p) const;
    // The whole frame at framebuffer size.
    Image raster() const;
    // The draw-order number of the first vertex of the first triangle covering the
    // point whose own colour (the vertex colour, premultiplied) is `c` within 1
    // level; npos when nothing drawn there has that colour.
    std::size_t first_vertex_at(ImVec2 p, Color c) const;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The colour the frame starts from (the clear colour); opaque black by default.
    void set_background(Color c) { background_ = c; }
    ImVec2 framebuffer_size() const;
    bool empty() const { return lists_.empty(); }

   private:
    struct Command {
        ImVec4 clip;
        ImTextureID texture;
        unsigned int elements;
        unsigned int index_offset;
        unsigned int vertex_offset;
        bool callback;
    };
    struct List {
        std::vector<ImDrawVert> vertices;
        std::vector<ImDrawIdx> indices;
        std::vector<Command> commands;
    };
    struct Target;  // the pixels being painted
    void paint(Target& target) const;
    ImRect clip_in_pixels(const ImVec4& clip) const;

    std::vector<List> lists_;
    ImVec2 display_pos_{0, 0};
    ImVec2 display_size_{0, 0};
    ImVec2 scale_{1, 1};
    const ImFontAtlas* atlas_ = nullptr;
    const unsigned char* atlas_alpha_ = nullptr;   // Alpha8, when built so
    const unsigned char* atlas_pixels_ = nullptr;  // RGBA32
    int atlas_width_ = 0;
    int atlas_height_ = 0;
    Color background_{0, 0, 0, 255};
};

}  // namespace kestrava::test
