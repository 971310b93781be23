// The window's fonts: one ImGui atlas with every family baked at every size the
// program draws (ImGui 1.86 has no dynamic sizes), and the lookup of a font by
// family and size in points.
#pragma once

#include <imgui.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "theme/font_files.h"

namespace kestrava {

enum class Family : std::uint8_t {
    Regular,
    Bold,
    Monospace,
    Icons,  // the icon font alone, for paint_icon
};

std::string_view family_name(Family family);

// The sizes baked, in points. Icon fonts are baked at 1.15 × each icon size.
inline constexpr std::array<float, 15> kTextSizes{10.5f, 11.0f, 11.5f, 12.0f, 12.5f,
                                                  13.0f, 13.5f, 14.0f, 15.0f, 16.0f,
                                                  17.0f, 18.0f, 20.0f, 22.0f, 26.0f};
inline constexpr std::array<float, 1> kMonospaceSizes{12.5f};
inline constexpr std::array<float, 7> kIconSizes{13.0f, 14.0f, 15.0f, 16.0f, 18.0f, 22.0f, 28.0f};

// The characters every text font covers, as ImGui glyph ranges (pairs, then 0).
std::span<const ImWchar> text_glyph_ranges();

class FontSet {
   public:
    // Finds the faces through `config` (null: fontconfig's current one) and bakes
    // the atlas at points × scale pixels with the FreeType builder.
    explicit FontSet(float scale, FcConfig* config = nullptr);
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    // The atlas; a context made on it draws with these fonts.
    ImFontAtlas* atlas() const;
    float scale() const;
    const FontFaces& faces() const;
    std::chrono::nanoseconds build_time() const;

    // The font baked for the family at exactly that size, or null.
    ImFont* find(Family family, float points) const;
    // That font; for a size not baked, the nearest one, with one stderr line per
    // size and a call of the unbaked-size hook.
    ImFont* font(Family family, float points) const;

   private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The font of the set whose atlas the current ImGui context uses (see FontSet::font);
// null without a context or on an atlas of no FontSet.
ImFont* font(Family family, float points);

// The set whose atlas the current ImGui context uses, or null.
const FontSet* current_font_set();
// Pixels per point of that set: the scale the window draws with; 1 without a set.
float ui_scale();

// Called whenever a size that is not baked is asked for; tests turn it into a
// failure. An empty function removes it.
void set_unbaked_font_hook(std::function<void(Family, float)> hook);

}  // namespace kestrava
