/*
 * Turns the faces fontconfig picks into one baked ImGui atlas and answers lookups of a font by
 * family and point size. The FontSet constructor gathers for each text family a list of sources
 * (the main face, then fill-ins), adds the listed sizes to the atlas, builds it and lastly enters
 * the set in a map keyed by atlas. Lookups go the other way: from the current ImGui context to its
 * atlas, then to the set, then to the font. The map is guarded by sets_lock; the unbaked-size hook
 * is global too, but has no lock.
 */
#include "theme/fonts.h"

#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "theme/icons.h"

namespace kestrava {

namespace {

// Inclusive pairs in ascending order, closed by 0, which is where text_code_points stops. The
// array must outlive the atlas build, because ImGui keeps the pointer and not a copy.
constexpr std::array<ImWchar, 19> kTextRanges{
    0x0020, 0x007E, 0x00A0, 0x00FF, 0x0400, 0x045F, 0x2010, 0x205E, 0x2190, 0x2193,
    0x2212, 0x2212, 0x2248, 0x2248, 0x2260, 0x2265, 0xFFFD, 0xFFFD, 0};

// paint_icon asks for 1.15 × the icon size as well; with another factor here its lookups would
// miss the baked fonts. Size 16 gives 18.4 points.
constexpr float kIconFontFactor = 1.15f;

struct BakedFont {
    Family family;
    float points;
    ImFont* font;
};

std::vector<char32_t> text_code_points() {
    std::vector<char32_t> points;
    for (std::size_t i = 0; kTextRanges[i] != 0; i += 2) {
        for (char32_t c = kTextRanges[i]; c <= kTextRanges[i + 1]; ++c) points.push_back(c);
    }
    return points;
}

// Consecutive code points as ImGui ranges.
std::vector<ImWchar> ranges_of(std::span<const char32_t> points) {
    // A run grows only while the next point is one higher, so ascending input gives the fewest
    // pairs: 0x2190, 0x2191, 0x2193 become 0x2190–0x2191, 0x2193–0x2193 and the final 0. Empty
    // input gives the 0 alone.
    std::vector<ImWchar> ranges;
    for (std::size_t i = 0; i < points.size();) {
        std::size_t j = i;
        while (j + 1 < points.size() && points[j + 1] == points[j] + 1) ++j;
        ranges.push_back(static_cast<ImWchar>(points[i]));
        ranges.push_back(static_cast<ImWchar>(points[j]));
        i = j + 1;
    }
    ranges.push_back(0);
    return ranges;
}

std::vector<unsigned char> read_file(const std::string& file) {
    // A file that cannot be opened gives an empty vector, which bytes_of turns into null.
    std::ifstream in(file, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

std::function<void(Family, float)>& unbaked_hook() {
    static std::function<void(Family, float)> hook;
    return hook;
}

// The live sets by atlas, so a context finds its fonts.
std::mutex sets_lock;
// Callers hold sets_lock while they use the reference or an iterator into the map.
std::map<const ImFontAtlas*, const FontSet*>& sets_by_atlas() {
    static std::map<const ImFontAtlas*, const FontSet*> sets;
    return sets;
}

}  // namespace

std::string_view family_name(Family family) {
    switch (family) {
        case Family::Regular:
            return "regular";
        case Family::Bold:
            return "bold";
        case Family::Monospace:
            return "monospace";
        case Family::Icons:
            return "icons";
    }
    // Reached only by a value cast from outside the enumerators.
    return "regular";
}

std::span<const ImWchar> text_glyph_ranges() { return kTextRanges; }

struct FontSet::Impl {
    float scale = 1;
    FontFaces faces;
    ImFontAtlas atlas;
    std::chrono::nanoseconds build_time{0};
    std::vector<BakedFont> fonts;
    // Font bytes and glyph ranges live as long as the atlas.
    std::deque<std::vector<unsigned char>> files;
    // Deques here and above, because growing at the back leaves earlier elements in place, and
    // sources hold pointers to them.
    std::deque<std::vector<ImWchar>> ranges;
    std::vector<ImWchar> icon_ranges;
    // Mutable because font() is const yet records which sizes it has already printed.
    mutable std::set<std::pair<Family, float>> reported;

    // A text face with fill-ins for what it lacks, each a file and its ranges.
    struct Source {
        const std::vector<unsigned char>* bytes = nullptr;  // null: ImGui's built-in font
        int index = 0;
        const ImWchar* ranges = nullptr;
    };
    using Sources = std::vector<Source>;

    const std::vector<unsigned char>* bytes_of(const std::string& file) {
        files.push_back(read_file(file));
        return files.back().empty() ? nullptr : &files.back();
    }

    // The first source is the main face or the built-in font, so the list is never empty and
    // bake_text may take its front. `loaded` is shared between the calls, so families that use the
    // same face share its bytes.
    Sources sources_for(const std::optional<FontFace>& face, FcConfig* config,
                        std::map<std::string, const std::vector<unsigned char>*>& loaded) {
        auto load = [&](const FontFace& f) {
            // A failed read is cached as null too, so the file is not tried again.
            auto [it, fresh] = loaded.try_emplace(f.file + "#" + std::to_string(f.index));
            if (fresh) it->second = bytes_of(f.file);
            return it->second;
        };
        Sources sources;
        std::vector<char32_t> missing = text_code_points();
        if (face) {
            if (const auto* bytes = load(*face)) {
                sources.push_back({bytes, face->index, kTextRanges.data()});
                missing = missing_code_points(*face, missing);
            }
        }
        // Also reached when a face was found but its file could not be read. ASCII is left to the
        // built-in font; fill-ins are sought for the rest.
        if (sources.empty()) {
            sources.push_back({nullptr, 0, nullptr});
            std::erase_if(missing, [](char32_t c) { return c >= 0x20 && c <= 0x7e; });
        }
        for (const FillIn& fill_in : fill_in_faces(config, missing)) {
            if (const auto* bytes = load(fill_in.face)) {
                ranges.push_back(ranges_of(fill_in.code_points));
                sources.push_back({bytes, fill_in.face.index, ranges.back().data()});
            }
        }
        return sources;
    }

    // With merge set, ImGui puts the glyphs into the font added last, and a glyph already there
    // wins. Sources must therefore follow their base font directly, in order of preference.
    ImFont* add(const Source& source, float pixels, bool merge) {
        ImFontConfig config;
        config.SizePixels = pixels;
        config.MergeMode = merge;
        config.OversampleH = 1;
        config.OversampleV = 1;
        config.PixelSnapH = false;
        // AddFontDefault has no size argument and reads SizePixels from the config.
        if (source.bytes == nullptr) {
            return atlas.AddFontDefault(&config);
        }
        // The bytes belong to vectors in `files`; an owning atlas would try to free them itself.
        config.FontDataOwnedByAtlas = false;
        config.FontNo = source.index;
        return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(source.bytes->data()),
                                          static_cast<int>(source.bytes->size()), pixels, &config,
                                          source.ranges);
    }

    ImFont* add_icons(float pixels, bool merge) {
        const auto data = icon_font_data();
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;
        config.MergeMode = merge;
        config.OversampleH = 1;
        config.OversampleV = 1;
        return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data.data()),
                                          static_cast<int>(data.size()), pixels, &config,
                                          icon_ranges.data());
    }

    void bake_text(Family family, float points, const Sources& sources) {
        const float pixels = points * scale;
        // Only the first source opens a new font. At scale 1.5 a 13.5-point font is baked at 20.25
        // pixels yet recorded under 13.5, so callers ask in points at any scale.
        ImFont* font = add(sources.front(), pixels, false);
        for (std::size_t i = 1; i < sources.size(); ++i) add(sources[i], pixels, true);
        add_icons(pixels, true);
        fonts.push_back({family, points, font});
    }
};

FontSet::FontSet(float scale, FcConfig* config) : impl_(std::make_unique<Impl>()) {
    const auto start = std::chrono::steady_clock::now();
    Impl& s = *impl_;
    // Zero, negative and NaN scales fail the comparison and become 1.
    s.scale = scale > 0 ? scale : 1.0f;
    s.faces = find_font_faces(config);
    // One pair per icon: 30 code points give 60 entries and the closing 0. The list must be
    // complete before the first add_icons, which hands out its data pointer.
    for (const char16_t c : icon_code_points()) {
        s.icon_ranges.push_back(static_cast<ImWchar>(c));
        s.icon_ranges.push_back(static_cast<ImWchar>(c));
    }
    s.icon_ranges.push_back(0);

    std::map<std::string, const std::vector<unsigned char>*> loaded;
    const Impl::Sources regular = s.sources_for(s.faces.regular, config, loaded);
    // Without a bold face the regular sources are baked again under Family::Bold, so bold lookups
    // still find their sizes.
    const Impl::Sources bold = s.faces.bold ? s.sources_for(s.faces.bold, config, loaded) : regular;
    const Impl::Sources mono = s.sources_for(s.faces.monospace, config, loaded);

    s.atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    s.atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    // The body text first: ImGui's default font until the theme names one.
    s.bake_text(Family::Regular, 13.5f, regular);
    for (const float points : kTextSizes) {
        if (points != 13.5f) s.bake_text(Family::Regular, points, regular);
    }
    for (const float points : kTextSizes) s.bake_text(Family::Bold, points, bold);
    for (const float points : kMonospaceSizes) s.bake_text(Family::Monospace, points, mono);
    for (const float size : kIconSizes) {
        const float points = kIconFontFactor * size;
        s.fonts.push_back({Family::Icons, points, s.add_icons(points * s.scale, false)});
    }
    s.atlas.Build();
    s.build_time = std::chrono::steady_clock::now() - start;

    // Registered last, so another thread cannot find a half-built set.
    std::lock_guard lock(sets_lock);
    sets_by_atlas()[&s.atlas] = this;
}

FontSet::~FontSet() {
    // Runs before impl_ is destroyed, so the entry goes before the atlas it names.
    std::lock_guard lock(sets_lock);
    sets_by_atlas().erase(&impl_->atlas);
}

ImFontAtlas* FontSet::atlas() const { return &impl_->atlas; }

float FontSet::scale() const { return impl_->scale; }

const FontFaces& FontSet::faces() const { return impl_->faces; }

std::chrono::nanoseconds FontSet::build_time() const { return impl_->build_time; }

ImFont* FontSet::find(Family family, float points) const {
    // The tolerance absorbs float rounding in computed sizes such as 1.15 × 13. Baked sizes of one
    // family lie at least 0.5 apart, so at most one can match.
    for (const BakedFont& baked : impl_->fonts) {
        if (baked.family == family && std::fabs(baked.points - points) < 0.01f) return baked.font;
    }
    return nullptr;
}

ImFont* FontSet::font(Family family, float points) const {
    if (ImFont* exact = find(family, points)) return exact;
    const BakedFont* nearest = nullptr;
    for (const BakedFont& baked : impl_->fonts) {
        if (baked.family != family) continue;
        // Only a strictly nearer size replaces the candidate, so a tie keeps the font baked
        // earlier: Regular 19 takes 18, not 20, and Regular 13.25 takes 13.5, which is baked
        // first.
        if (nearest == nullptr ||
            std::fabs(baked.points - points) < std::fabs(nearest->points - points)) {
            nearest = &baked;
        }
    }
    if (nearest == nullptr) return nullptr;
    // One line per family and size in this set, while the hook below runs on every such call.
    if (impl_->reported.insert({family, points}).second) {
        std::fprintf(stderr, "шрифт %s %.2f pt не заготовлен, взят %.2f pt\n",
                     std::string(family_name(family)).c_str(), static_cast<double>(points),
                     static_cast<double>(nearest->points));
    }
    if (const auto& hook = unbaked_hook()) hook(family, points);
    return nearest->font;
}

const FontSet* current_font_set() {
    // GetIO needs a context, so this check comes first.
    if (ImGui::GetCurrentContext() == nullptr) return nullptr;
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // The lock covers the search only; the caller has to keep the set alive while using the
    // returned pointer.
    std::lock_guard lock(sets_lock);
    const auto it = sets_by_atlas().find(atlas);
    return it != sets_by_atlas().end() ? it->second : nullptr;
}

float ui_scale() {
    const FontSet* set = current_font_set();
    return set != nullptr ? set->scale() : 1.0f;
}

ImFont* font(Family family, float points) {
    const FontSet* set = current_font_set();
    return set != nullptr ? set->font(family, points) : nullptr;
}

void set_unbaked_font_hook(std::function<void(Family, float)> hook) {
    unbaked_hook() = std::move(hook);
}

}  // namespace kestrava
