/*
 * Replays a frame's ImGui triangles on the CPU so that tests can query the result without reading
 * back from a GPU. The constructor copies the draw lists and borrows the atlas, and the queries
 * then work from that state. colour_at and raster both fill a Target with the background and hand
 * it to paint, so they agree on any pixel they share. first_vertex_at walks the same triangles but
 * compares their own colours, with no texture or blending. texts skips rasterising and recognises
 * glyph quads by their atlas coordinates, and find_text searches its result. set_background
 * therefore has to come before the two painting queries and does not affect the others.
 */
#include "ui/draw_probe.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace kestrava::test {

namespace {

// The cast keeps the low 8 bits after the shift, so no mask is needed.
std::uint8_t channel(ImU32 colour, int shift) { return static_cast<std::uint8_t>(colour >> shift); }

// Adding 127 before the division rounds to nearest instead of down: v = 255 with a = 128 gives
// 32767 / 255 = 128. The operands are promoted to int, so the product cannot overflow.
std::uint8_t premultiply(std::uint8_t v, std::uint8_t a) {
    return static_cast<std::uint8_t>((v * a + 127) / 255);
}

}  // namespace

Color from_imgui(ImU32 colour) {
    // Alpha is read first because it scales the other three channels; it is stored unscaled
    // itself.
    const std::uint8_t a = channel(colour, IM_COL32_A_SHIFT);
    return Color{premultiply(channel(colour, IM_COL32_R_SHIFT), a),
                 premultiply(channel(colour, IM_COL32_G_SHIFT), a),
                 premultiply(channel(colour, IM_COL32_B_SHIFT), a), a};
}

std::string describe(const Color& c) { return fmt::format("({}, {}, {}, {})", c.r, c.g, c.b, c.a); }

DrawProbe::DrawProbe(const ImDrawData& data, const ImFontAtlas* atlas)
    : display_pos_(data.DisplayPos),
      display_size_(data.DisplaySize),
      scale_(data.FramebufferScale),
      atlas_(atlas) {
    // ImGui reuses its draw lists for the next frame, so the vertices, indices and commands are
    // copied out here. Of a user callback only its presence is kept; the probe never runs it.
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* source = data.CmdLists[n];
        List list;
        list.vertices.assign(source->VtxBuffer.begin(), source->VtxBuffer.end());
        list.indices.assign(source->IdxBuffer.begin(), source->IdxBuffer.end());
        for (const ImDrawCmd& cmd : source->CmdBuffer) {
            list.commands.push_back(Command{cmd.ClipRect, cmd.TextureId, cmd.ElemCount,
                                            cmd.IdxOffset, cmd.VtxOffset,
                                            cmd.UserCallback != nullptr});
        }
        lists_.push_back(std::move(list));
    }
    // These pointers alias the atlas's own pixel buffers, and either may be null depending on how
    // the atlas was built. sample in paint copes with both being null.
    if (atlas_ != nullptr) {
        atlas_alpha_ = atlas_->TexPixelsAlpha8;
        atlas_pixels_ = reinterpret_cast<const unsigned char*>(atlas_->TexPixelsRGBA32);
        atlas_width_ = atlas_->TexWidth;
        atlas_height_ = atlas_->TexHeight;
    }
}

ImVec2 DrawProbe::framebuffer_size() const {
    return ImVec2(std::round(display_size_.x * scale_.x), std::round(display_size_.y * scale_.y));
}

namespace {

// Colour with straight alpha in 0..1, as ImGui stores it in vertices. Premultiplying is left to
// the blend in paint and to the comparison in first_vertex_at.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

Rgba to_rgba(ImU32 c) {
    return Rgba{channel(c, IM_COL32_R_SHIFT) / 255.0f, channel(c, IM_COL32_G_SHIFT) / 255.0f,
                channel(c, IM_COL32_B_SHIFT) / 255.0f, channel(c, IM_COL32_A_SHIFT) / 255.0f};
}

// Clamping comes first, since interpolation can land slightly outside 0..1 and the narrowing cast
// would then wrap to a wrong byte.
std::uint8_t to_byte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Edge function of (a, b) at p: positive on the inner side of a counter-clockwise
// triangle in y-down coordinates after orientation is normalised.
float edge(ImVec2 a, ImVec2 b, ImVec2 p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// Top-left fill rule, so a pixel centre on an edge shared by two triangles is
// painted once.
bool top_left(ImVec2 a, ImVec2 b) { return (a.y == b.y && b.x < a.x) || b.y > a.y; }

// One triangle ready for coverage tests. covers relies on area being positive and on the vertices
// having the matching orientation, which load_triangle establishes.
struct Triangle {
    ImVec2 p[3];
    ImVec2 uv[3];
    Rgba col[3];
    float area = 0;
    std::size_t first = 0;  // the smallest vertex index in the list

    // Writes barycentric weights to w. The three edge values add up to area, so the weights sum to
    // 1. On a false return w may be only partly written and must not be used.
    bool covers(ImVec2 centre, float w[3]) const {
        const int next[3] = {1, 2, 0};
        for (int i = 0; i < 3; ++i) {
            // Weight of vertex i is the edge opposite it.
            const ImVec2 a = p[next[i]];
            const ImVec2 b = p[next[next[i]]];
            float e = edge(a, b, centre);
            if (e < 0 || (e == 0 && !top_left(a, b))) return false;
            w[i] = e / area;
        }
        return true;
    }
};

// Triangle i of a command's index range, in framebuffer pixels; false when it has
// no area.
template <typename List, typename Command>
bool load_triangle(const List& list, const Command& cmd, unsigned int i, ImVec2 origin,
                   ImVec2 scale, Triangle& t) {
    // Starting from the largest size_t lets the first index replace it in the min below.
    t.first = static_cast<std::size_t>(-1);
    for (int k = 0; k < 3; ++k) {
        // The stored indices are relative to the command's vertex offset, so the offset has to be
        // added before indexing the list's vertices.
        const std::size_t index = cmd.vertex_offset + list.indices[cmd.index_offset + i + k];
        t.first = std::min(t.first, index);
        const ImDrawVert& v = list.vertices[index];
        t.p[k] = ImVec2((v.pos.x - origin.x) * scale.x, (v.pos.y - origin.y) * scale.y);
        t.uv[k] = v.uv;
        t.col[k] = to_rgba(v.col);
    }
    t.area = edge(t.p[0], t.p[1], t.p[2]);
    // A degenerate triangle is dropped here, because covers divides by area.
    if (t.area == 0) return false;
    if (t.area < 0) {
        // Counter-clockwise for the edge test.
        std::swap(t.p[1], t.p[2]);
        // Texture coordinates and colours move together with the positions, otherwise the weights
        // would be applied to the wrong corners.
        std::swap(t.uv[1], t.uv[2]);
        std::swap(t.col[1], t.col[2]);
        t.area = -t.area;
    }
    return true;
}

}  // namespace

// An ImGui clip rect holds min x, min y, max x, max y in display coordinates. With the display at
// (0, 0) and a scale of 2, (10, 20, 30, 40) becomes (20, 40) to (60, 80). The result stays
// fractional; paint does the truncation.
ImRect DrawProbe::clip_in_pixels(const ImVec4& clip) const {
    return ImRect((clip.x - display_pos_.x) * scale_.x, (clip.y - display_pos_.y) * scale_.y,
                  (clip.z - display_pos_.x) * scale_.x, (clip.w - display_pos_.y) * scale_.y);
}

// A window onto the framebuffer whose top-left pixel is (x0, y0), stored row by row with four
// floats a pixel. paint touches nothing outside it, which lets colour_at ask for a single pixel.
struct DrawProbe::Target {
    int x0 = 0, y0 = 0, width = 0, height = 0;
    std::vector<float> pixels;  // r, g, b, a in 0..1, stored as the 8-bit framebuffer would
};

// Blends the frame's triangles over what the target already holds, in draw order. The caller must
// size pixels to width * height * 4 and fill in the background first.
void DrawProbe::paint(Target& target) const {
    const ImVec2 fb = framebuffer_size();
    const int fb_height = static_cast<int>(fb.y);
    auto sample = [&](ImTextureID texture, ImVec2 uv) -> Rgba {
        if (atlas_ == nullptr || texture != atlas_->TexID ||
            (atlas_pixels_ == nullptr && atlas_alpha_ == nullptr)) {
            // White leaves the vertex colour unchanged, so shapes with a foreign texture, or with
            // no atlas pixels at hand, paint as plain coloured triangles.
            return Rgba{1, 1, 1, 1};
        }
        // GL_LINEAR filtering with repeat, as the OpenGL backend leaves the atlas.
        const float x = uv.x * atlas_width_ - 0.5f;
        // Texel centres lie at half coordinates, hence the 0.5. In an atlas 4 texels wide, u =
        // 0.375 gives x = 1.0, which is texel 1 alone with no share of its neighbour.
        const float y = uv.y * atlas_height_ - 0.5f;
        const int ix = static_cast<int>(std::floor(x));
        const int iy = static_cast<int>(std::floor(y));
        const float fx = x - ix;
        const float fy = y - iy;
        Rgba out;
        for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx) {
                // The remainder of a negative number is negative in C++, so it is shifted up and
                // reduced again: texel -1 of a width of 4 becomes -1, then 3, then 3.
                int sx = ((ix + dx) % atlas_width_ + atlas_width_) % atlas_width_;
                int sy = ((iy + dy) % atlas_height_ + atlas_height_) % atlas_height_;
                const std::size_t at = static_cast<std::size_t>(sy) * atlas_width_ + sx;
                float weight = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
                if (atlas_alpha_ != nullptr) {
                    // The GL backend uploads the alpha atlas as white with that alpha.
                    out.r += weight;
                    out.g += weight;
                    out.b += weight;
                    out.a += weight * atlas_alpha_[at] / 255.0f;
                } else {
                    const unsigned char* t = atlas_pixels_ + at * 4;
                    out.r += weight * t[0] / 255.0f;
                    out.g += weight * t[1] / 255.0f;
                    out.b += weight * t[2] / 255.0f;
                    out.a += weight * t[3] / 255.0f;
                }
            }
        }
        return out;
    };

    for (const List& list : lists_) {
        for (const Command& cmd : list.commands) {
            if (cmd.callback) continue;
            // The scissor box as the OpenGL backend sets it (integer truncation, with
            // the rows counted from the bottom).
            const ImRect clip = clip_in_pixels(cmd.clip);
            const ImVec2 clip_min = clip.Min;
            const ImVec2 clip_max = clip.Max;
            if (clip_max.x <= clip_min.x || clip_max.y <= clip_min.y) continue;
            const int sx0 = static_cast<int>(clip_min.x);
            // The width is truncated, not the right edge. A clip from x = 10.6 to 20.4 starts at
            // 10 and is int(9.8) = 9 wide, so it ends at 19 and not 20.
            const int sx1 = sx0 + static_cast<int>(clip_max.x - clip_min.x);
            const int gl_y = static_cast<int>(fb_height - clip_max.y);
            const int gl_h = static_cast<int>(clip_max.y - clip_min.y);
            // Going through bottom-up rows shifts the rounding. In a framebuffer 100 high, a clip
            // from y = 10.6 to 20.4 gives gl_y = 79 and gl_h = 9, so rows 12 to 20 are painted.
            const int sy0 = fb_height - gl_y - gl_h;
            const int sy1 = fb_height - gl_y;
            const int bx0 = std::max(sx0, target.x0);
            const int bx1 = std::min(sx1, target.x0 + target.width);
            const int by0 = std::max(sy0, target.y0);
            const int by1 = std::min(sy1, target.y0 + target.height);
            // For a one-pixel target this discards most of the work before any triangle is loaded.
            if (bx0 >= bx1 || by0 >= by1) continue;

            for (unsigned int i = 0; i + 2 < cmd.elements; i += 3) {
                Triangle t;
                if (!load_triangle(list, cmd, i, display_pos_, scale_, t)) continue;
                const float min_x = std::min({t.p[0].x, t.p[1].x, t.p[2].x});
                const float max_x = std::max({t.p[0].x, t.p[1].x, t.p[2].x});
                const float min_y = std::min({t.p[0].y, t.p[1].y, t.p[2].y});
                const float max_y = std::max({t.p[0].y, t.p[1].y, t.p[2].y});
                // The bounds are deliberately loose by about a pixel; covers decides exactly, and
                // the clamp to the box keeps the target index in range.
                const int x0 = std::max(bx0, static_cast<int>(std::floor(min_x - 0.5f)));
                const int x1 = std::min(bx1, static_cast<int>(std::ceil(max_x + 0.5f)));
                const int y0 = std::max(by0, static_cast<int>(std::floor(min_y - 0.5f)));
                const int y1 = std::min(by1, static_cast<int>(std::ceil(max_y + 0.5f)));
                for (int y = y0; y < y1; ++y) {
                    for (int x = x0; x < x1; ++x) {
                        float w[3];
                        if (!t.covers(ImVec2(x + 0.5f, y + 0.5f), w)) continue;
                        Rgba c;
                        ImVec2 uv(0, 0);
                        for (int k = 0; k < 3; ++k) {
                            c.r += w[k] * t.col[k].r;
                            c.g += w[k] * t.col[k].g;
                            c.b += w[k] * t.col[k].b;
                            c.a += w[k] * t.col[k].a;
                            uv.x += w[k] * t.uv[k].x;
                            uv.y += w[k] * t.uv[k].y;
                        }
                        Rgba texel = sample(cmd.texture, uv);
                        c.r *= texel.r;
                        c.g *= texel.g;
                        c.b *= texel.b;
                        c.a *= texel.a;
                        float* d =
                            &target.pixels[(static_cast<std::size_t>(y - target.y0) * target.width +
                                            (x - target.x0)) *
                                           4];
                        // glBlendFuncSeparate(SRC_ALPHA, ONE_MINUS_SRC_ALPHA, ONE,
                        // ONE_MINUS_SRC_ALPHA) into an 8-bit framebuffer.
                        auto store = [](float v) { return to_byte(v) / 255.0f; };
                        // Rounding after each triangle, not once at the end, makes later blends
                        // read what an 8-bit buffer would hold. Opaque red under blue at alpha 128
                        // keeps 1 - 128/255, which stores as 127, while blue stores as 128.
                        d[0] = store(c.r * c.a + d[0] * (1 - c.a));
                        d[1] = store(c.g * c.a + d[1] * (1 - c.a));
                        d[2] = store(c.b * c.a + d[2] * (1 - c.a));
                        d[3] = store(c.a + d[3] * (1 - c.a));
                    }
                }
            }
        }
    }
}

Color DrawProbe::colour_at(ImVec2 p) const {
    Target target;
    target.x0 = static_cast<int>(std::floor(p.x * scale_.x));
    target.y0 = static_cast<int>(std::floor(p.y * scale_.y));
    target.width = 1;
    target.height = 1;
    target.pixels = {background_.r / 255.0f, background_.g / 255.0f, background_.b / 255.0f,
                     background_.a / 255.0f};
    paint(target);
    return Color{to_byte(target.pixels[0]), to_byte(target.pixels[1]), to_byte(target.pixels[2]),
                 255};
}

Image DrawProbe::raster() const {
    const ImVec2 fb = framebuffer_size();
    Target target;
    target.width = static_cast<int>(fb.x);
    target.height = static_cast<int>(fb.y);
    // Widening before the multiplication keeps the pixel count out of int arithmetic.
    const std::size_t count = static_cast<std::size_t>(target.width) * target.height;
    target.pixels.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        target.pixels[i * 4 + 0] = background_.r / 255.0f;
        target.pixels[i * 4 + 1] = background_.g / 255.0f;
        target.pixels[i * 4 + 2] = background_.b / 255.0f;
        target.pixels[i * 4 + 3] = background_.a / 255.0f;
    }
    paint(target);
    Image image;
    image.width = static_cast<std::uint64_t>(target.width);
    image.height = static_cast<std::uint64_t>(target.height);
    image.pixels.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        // Bytes 0 and 2 swap here because the target is in R, G, B order and Image is in B, G, R
        // order.
        image.pixels[i * 4 + 0] = to_byte(target.pixels[i * 4 + 2]);
        image.pixels[i * 4 + 1] = to_byte(target.pixels[i * 4 + 1]);
        image.pixels[i * 4 + 2] = to_byte(target.pixels[i * 4 + 0]);
        image.pixels[i * 4 + 3] = 255;
    }
    return image;
}

// Finds a shape even when later ones hide it, since each triangle is judged alone. The clip is
// tested at the pixel centre with its fractional edges, without the integer scissor of paint.
std::size_t DrawProbe::first_vertex_at(ImVec2 p, Color wanted) const {
    const ImVec2 centre(std::floor(p.x * scale_.x) + 0.5f, std::floor(p.y * scale_.y) + 0.5f);
    // The tolerance of 1.5 on the 0..255 scale admits one level of difference plus float noise.
    auto near = [](std::uint8_t a, float b) { return std::abs(a - b * 255.0f) <= 1.5f; };
    std::size_t base = 0;
    for (const List& list : lists_) {
        for (const Command& cmd : list.commands) {
            if (cmd.callback) continue;
            const ImRect clip = clip_in_pixels(cmd.clip);
            const ImVec2 clip_min = clip.Min;
            const ImVec2 clip_max = clip.Max;
            if (centre.x < clip_min.x || centre.x >= clip_max.x || centre.y < clip_min.y ||
                centre.y >= clip_max.y) {
                continue;
            }
            for (unsigned int i = 0; i + 2 < cmd.elements; i += 3) {
                Triangle t;
                if (!load_triangle(list, cmd, i, display_pos_, scale_, t)) continue;
                const std::size_t first = t.first;
                float w[3];
                if (!t.covers(centre, w)) continue;
                Rgba c;
                for (int k = 0; k < 3; ++k) {
                    c.r += w[k] * t.col[k].r;
                    c.g += w[k] * t.col[k].g;
                    c.b += w[k] * t.col[k].b;
                    c.a += w[k] * t.col[k].a;
                }
                if (near(wanted.r, c.r * c.a) && near(wanted.g, c.g * c.a) &&
                    near(wanted.b, c.b * c.a) && near(wanted.a, c.a)) {
                    // base makes numbers from different lists comparable: vertex 4 of a list that
                    // follows one with 100 vertices is 104.
                    return base + first;
                }
            }
        }
        base += list.vertices.size();
    }
    return npos;
}

namespace {

// Both pointers refer into the atlas, so they hold only while its fonts and glyph arrays stay
// unchanged.
struct GlyphRef {
    const ImFont* font;
    const ImFontGlyph* glyph;
};

void append_utf8(std::string& out, unsigned int c) {
    // A code point takes at most four UTF-8 bytes; the fifth is the terminator that the append
    // relies on.
    char buffer[5] = {};
    ImTextCharToUtf8(buffer, c);
    out += buffer;
}

// A run of glyphs still being gathered. end_x is the pen position after the last glyph's advance,
// not the edge of its ink, so the next glyph's pen can be compared with it directly.
struct Line {
    std::string utf8;
    ImVec2 start;  // pen position of the first glyph (top of the line box)
    float end_x = 0;
    float size = 0;
    Color colour;
    float space = 0;  // a space's advance at the drawn size
};

}  // namespace

// Works in three passes: index the glyphs by their top-left atlas coordinate, turn matching quads
// into lines, then merge lines into paragraphs.
std::vector<DrawnText> DrawProbe::texts() const {
    std::vector<DrawnText> result;
    if (atlas_ == nullptr) return result;
    std::map<std::pair<float, float>, GlyphRef> glyphs;
    for (const ImFont* font : atlas_->Fonts) {
        for (const ImFontGlyph& glyph : font->Glyphs) {
            // Blank glyphs such as the space produce no quad, so they are left out here and
            // recovered later from gaps between pens.
            if (glyph.Visible)
                glyphs.emplace(std::make_pair(glyph.U0, glyph.V0), GlyphRef{font, &glyph});
        }
    }

    std::vector<Line> lines;
    std::optional<Line> line;
    auto finish = [&] {
        // Moving from the optional's value leaves it engaged, so the reset is what actually ends
        // the line.
        if (line) lines.push_back(std::move(*line));
        line.reset();
    };
    for (const List& list : lists_) {
        for (const Command& cmd : list.commands) {
            if (cmd.callback || cmd.texture != atlas_->TexID) {
                finish();
                continue;
            }
            const ImDrawIdx* idx = list.indices.data() + cmd.index_offset;
            unsigned int i = 0;
            while (i + 2 < cmd.elements) {
                // ImGui emits a rectangle as corners 0, 1, 2, 0, 2, 3, for example 8, 9, 10, 8,
                // 10, 11. The length check comes first so that idx is not read past the command.
                const bool quad = i + 5 < cmd.elements && idx[i + 1] == idx[i] + 1 &&
                                  idx[i + 2] == idx[i] + 2 && idx[i + 3] == idx[i] &&
                                  idx[i + 4] == idx[i] + 2 && idx[i + 5] == idx[i] + 3;
                if (!quad) {
                    finish();
                    i += 3;
                    continue;
                }
                const ImDrawVert* v = list.vertices.data() + cmd.vertex_offset + idx[i];
                auto found = glyphs.find({v[0].uv.x, v[0].uv.y});
                // Filled rectangles share this index pattern, so only the atlas coordinates tell a
                // glyph apart. The right edge is checked too, in case another quad happens to
                // start at the same corner.
                if (found == glyphs.end() || v[2].uv.x != found->second.glyph->U1) {
                    finish();
                    i += 6;
                    continue;
                }
                const ImFont* font = found->second.font;
                const ImFontGlyph& g = *found->second.glyph;
                // The ratio of drawn to baked height gives the scale: a glyph 10 high drawn 15
                // high from a 20-point font has k = 1.5 and size 30. Rounding to hundredths lets
                // sizes be compared with ==.
                const float k = (v[2].pos.y - v[0].pos.y) / (g.Y1 - g.Y0);
                const float size = std::round(font->FontSize * k * 100.0f) / 100.0f;
                // Removing the glyph's own offset turns the quad's corner into the pen position,
                // so tall and short letters of a line get the same y.
                const ImVec2 pen(v[0].pos.x - g.X0 * k, v[0].pos.y - g.Y0 * k);
                const Color colour = from_imgui(v[0].col);
                const bool continues = line && line->colour == colour && line->size == size &&
                                       std::abs(line->start.y - pen.y) < 0.5f &&
                                       pen.x >= line->end_x - 0.5f;
                if (!continues) {
                    finish();
                    line = Line{};
                    line->start = pen;
                    line->end_x = pen.x;
                    line->size = size;
                    line->colour = colour;
                    const ImFontGlyph* space = font->FindGlyphNoFallback(' ');
                    line->space = (space != nullptr ? space->AdvanceX : font->FontSize / 4) * k;
                }
                const float gap = pen.x - line->end_x;
                if (line->space > 0 && gap > line->space * 0.5f) {
                    // With a space 4 wide, a gap of 8.1 becomes two spaces and a gap of 1.9 none.
                    // Spaces before the first or after the last visible glyph leave no gap and are
                    // lost.
                    line->utf8.append(static_cast<std::size_t>(std::lround(gap / line->space)),
                                      ' ');
                }
                append_utf8(line->utf8, g.Codepoint);
                line->end_x = pen.x + g.AdvanceX * k;
                i += 6;
            }
        }
        finish();
    }

    // Lines of one paragraph: the same style, starting at the same x, one line
    // height apart.
    for (const Line& l : lines) {
        // The box is one font size high, so a line of size 15 at y = 16 ends at 31 and joins a
        // following one that starts there. Separate labels of one style stacked without spacing
        // are merged in the same way.
        const float height = l.size;
        if (!result.empty()) {
            DrawnText& last = result.back();
            if (last.colour == l.colour && last.size == l.size &&
                std::abs(last.box.Min.x - l.start.x) < 0.5f &&
                std::abs(last.box.Max.y - l.start.y) < 0.5f) {
                last.utf8 += ' ';
                last.utf8 += l.utf8;
                last.box.Max = ImVec2(std::max(last.box.Max.x, l.end_x), l.start.y + height);
                continue;
            }
        }
        result.push_back(DrawnText{l.utf8, ImRect(l.start, ImVec2(l.end_x, l.start.y + height)),
                                   l.size, l.colour});
    }
    return result;
}

std::optional<DrawnText> DrawProbe::find_text(std::string_view utf8) const {
    // The text is rebuilt on each call and compared as a whole, so one line of a wrapped paragraph
    // does not match by itself.
    for (DrawnText& t : texts()) {
        if (t.utf8 == utf8) return t;
    }
    return std::nullopt;
}

}  // namespace kestrava::test
