/*
 * Chooses font files by asking fontconfig for a match and then checking the answer, since it
 * offers its nearest face even when nothing fits. Named families come first; where a generic
 * fallback is used, its sorted faces are searched for one that has a given character. The coverage
 * of a chosen file can be read separately, and characters can be spread over other faces, grouped
 * by face. Patterns sit in owning pointers, so early returns release them, while strings and
 * character sets read from a pattern are borrowed from it.
 */
#include "theme/font_files.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

namespace kestrava {

namespace {

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

struct CharSetDeleter {
    void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};
using CharSet = std::unique_ptr<FcCharSet, CharSetDeleter>;

// One letter serves as the test for Cyrillic coverage when a generic face has to be chosen.
constexpr char32_t kCyrillicZhe = 0x0416;

const FcChar8* fc_text(const char* text) { return reinterpret_cast<const FcChar8*>(text); }

// fontconfig's match for a pattern, after the configuration's substitutions.
Pattern best_match(FcConfig* config, FcPattern* wanted) {
    // Both substitutions must run before matching; they add the configuration's rules and default
    // values to `wanted` itself.
    FcConfigSubstitute(config, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result = FcResultNoMatch;
    return Pattern(FcFontMatch(config, wanted, &result));
}

bool names_family(FcPattern* match, std::string_view family) {
    FcChar8* value = nullptr;
    // A face can carry several family names, for example in different languages, so each is
    // compared until one fits.
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        const std::string_view name(reinterpret_cast<const char*>(value));
        // Equal lengths are required first, so "Noto Sans" does not accept "Noto Sans Mono".
        if (name.size() == family.size() &&
            strncasecmp(name.data(), family.data(), family.size()) == 0) {
            return true;
        }
    }
    return false;
}

int weight_of(FcPattern* match) {
    // Stays -1 when the pattern has no integer weight. Such a face passes BelowSemibold and fails
    // Exactly.
    int weight = -1;
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    return weight;
}

bool has_char(FcPattern* match, char32_t code_point) {
    FcCharSet* chars = nullptr;
    return FcPatternGetCharSet(match, FC_CHARSET, 0, &chars) == FcResultMatch &&
           FcCharSetHasChar(chars, code_point);
}

std::optional<FontFace> face_of(FcPattern* match) {
    FcChar8* file = nullptr;
    // A match without a file cannot be loaded, so it counts as no face; a missing index or family
    // is tolerated.
    if (match == nullptr || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
        return std::nullopt;
    }
    FontFace face;
    face.file = reinterpret_cast<const char*>(file);
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    face.index = index & 0xffff;  // the upper bits name a variable font's instance
    FcChar8* family = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
        face.family = reinterpret_cast<const char*>(family);
    }
    return face;
}

// Which weights of a matched face count.
enum class WeightRule { BelowSemibold, Exactly, Any };

// The face of the family at the weight, when fontconfig has that very family.
std::optional<FontFace> family_at_weight(FcConfig* config, const char* family, int weight,
                                         WeightRule rule) {
    Pattern wanted(FcPatternCreate());
    FcPatternAddString(wanted.get(), FC_FAMILY, fc_text(family));
    FcPatternAddInteger(wanted.get(), FC_WEIGHT, weight);
    FcPatternAddInteger(wanted.get(), FC_SLANT, FC_SLANT_ROMAN);
    Pattern match = best_match(config, wanted.get());
    // Without this check, a family that is not installed would be silently replaced by
    // fontconfig's substitute.
    if (!match || !names_family(match.get(), family)) return std::nullopt;
    const int got = weight_of(match.get());
    // If semibold is asked for and the family's nearest face is bold, Exactly refuses it and the
    // caller can try another family.
    if (rule == WeightRule::Exactly && got != weight) return std::nullopt;
    if (rule == WeightRule::BelowSemibold && got >= FC_WEIGHT_DEMIBOLD) return std::nullopt;
    return face_of(match.get());
}

// fontconfig's faces in its order of preference for a generic family that
// should have the characters, ready to be read.
std::vector<Pattern> sorted_faces(FcConfig* config, const char* generic,
                                  std::span<const char32_t> code_points) {
    Pattern wanted(FcPatternCreate());
    FcPatternAddString(wanted.get(), FC_FAMILY, fc_text(generic));
    FcPatternAddInteger(wanted.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(wanted.get(), FC_SLANT, FC_SLANT_ROMAN);
    CharSet chars(FcCharSetCreate());
    for (const char32_t c : code_points) FcCharSetAddChar(chars.get(), c);
    FcPatternAddCharSet(wanted.get(), FC_CHARSET, chars.get());
    FcConfigSubstitute(config, wanted.get(), FcMatchPattern);
    FcDefaultSubstitute(wanted.get());
    FcResult result = FcResultNoMatch;
    // FcFalse turns trimming off, so faces that add no new characters stay in the list as
    // candidates.
    FcFontSet* sorted = FcFontSort(config, wanted.get(), FcFalse, nullptr, &result);
    std::vector<Pattern> faces;
    if (sorted == nullptr) return faces;
    for (int i = 0; i < sorted->nfont; ++i) {
        // Preparing makes a new pattern owned by the vector, so the sorted set can be destroyed
        // before returning.
        Pattern candidate(FcFontRenderPrepare(config, wanted.get(), sorted->fonts[i]));
        if (candidate) faces.push_back(std::move(candidate));
    }
    FcFontSetDestroy(sorted);
    return faces;
}

// fontconfig's first face, in its order of preference for a generic family, that
// has the character.
std::optional<FontFace> generic_with(FcConfig* config, const char* generic, char32_t code_point) {
    const char32_t wanted[] = {code_point};
    for (const Pattern& candidate : sorted_faces(config, generic, wanted)) {
        // The requested character only influences the sorting, so each candidate's own coverage is
        // checked.
        if (has_char(candidate.get(), code_point)) return face_of(candidate.get());
    }
    return std::nullopt;
}

}  // namespace

// The three faces are looked up independently and each may stay empty. Regular and monospace fall
// back to a generic family with the test letter; bold has no such fallback.
FontFaces find_font_faces(FcConfig* config) {
    FontFaces faces;
    for (const char* family : {"Segoe UI", "Noto Sans", "Open Sans"}) {
        faces.regular =
            family_at_weight(config, family, FC_WEIGHT_REGULAR, WeightRule::BelowSemibold);
        if (faces.regular) break;
    }
    if (!faces.regular) faces.regular = generic_with(config, "sans-serif", kCyrillicZhe);
    if (!faces.regular) {
        std::fprintf(stderr,
                     "не найден шрифт с кириллицей: текст окна рисуется встроенным шрифтом\n");
    }

    faces.bold = family_at_weight(config, "Segoe UI", FC_WEIGHT_DEMIBOLD, WeightRule::Exactly);
    if (!faces.bold) {
        // Semibold may be installed as a family of its own. The name then settles the weight, so
        // whatever weight the face reports is accepted.
        faces.bold =
            family_at_weight(config, "Segoe UI Semibold", FC_WEIGHT_DEMIBOLD, WeightRule::Any);
    }
    for (const char* family : {"Noto Sans", "Open Sans"}) {
        if (faces.bold) break;
        faces.bold = family_at_weight(config, family, FC_WEIGHT_DEMIBOLD, WeightRule::Exactly);
    }

    faces.monospace =
        family_at_weight(config, "DejaVu Sans Mono", FC_WEIGHT_REGULAR, WeightRule::BelowSemibold);
    if (!faces.monospace) faces.monospace = generic_with(config, "monospace", kCyrillicZhe);
    return faces;
}

std::vector<char32_t> missing_code_points(const FontFace& face, std::span<const char32_t> wanted) {
    int count = 0;
    FcBlanks* blanks = nullptr;
    // Reads the font file itself, not the configuration's record of it. If the file cannot be
    // read, every wanted character is reported missing.
    Pattern query(FcFreeTypeQuery(fc_text(face.file.c_str()), face.index, blanks, &count));
    std::vector<char32_t> missing;
    for (const char32_t c : wanted) {
        if (!query || !has_char(query.get(), c)) missing.push_back(c);
    }
    return missing;
}

std::optional<FontFace> face_with(FcConfig* config, char32_t code_point) {
    return generic_with(config, "sans-serif", code_point);
}

std::vector<FillIn> fill_in_faces(FcConfig* config, std::span<const char32_t> code_points) {
    std::vector<FillIn> fill_ins;
    if (code_points.empty()) return fill_ins;
    // Sorted once for all the characters; each then takes the first face in this order that has
    // it. If the first face has A and C and the second has B, the result is A and C under one face
    // and B under the other. Characters that no face has are left out.
    const std::vector<Pattern> faces = sorted_faces(config, "sans-serif", code_points);
    for (const char32_t c : code_points) {
        for (const Pattern& candidate : faces) {
            if (!has_char(candidate.get(), c)) continue;
            auto face = face_of(candidate.get());
            if (!face) break;
            auto it = std::find_if(fill_ins.begin(), fill_ins.end(),
                                   [&](const FillIn& f) { return f.face == *face; });
            // A face gets its entry when first needed, so entries follow the order of the
            // characters, not fontconfig's preference.
            if (it == fill_ins.end()) it = fill_ins.insert(fill_ins.end(), {*face, {}});
            it->code_points.push_back(c);
            break;
        }
    }
    return fill_ins;
}

// The caller owns the returned configuration. If parsing the file or building the font list fails,
// it is destroyed here and null is returned.
FcConfig* load_font_config(const std::string& file) {
    FcConfig* config = FcConfigCreate();
    if (FcConfigParseAndLoad(config, fc_text(file.c_str()), FcTrue) != FcTrue ||
        FcConfigBuildFonts(config) != FcTrue) {
        FcConfigDestroy(config);
        return nullptr;
    }
    return config;
}

}  // namespace kestrava
