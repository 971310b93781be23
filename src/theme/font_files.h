// Which font files the window's text uses, asked of fontconfig: the regular,
// bold and monospace faces, and the faces that fill in characters a face lacks.
#pragma once

#include <fontconfig/fontconfig.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrava {

struct FontFace {
    std::string file;
    int index = 0;       // the face within the file
    std::string family;  // the family fontconfig names first
    friend bool operator==(const FontFace&, const FontFace&) = default;
};

struct FontFaces {
    // None: ImGui's built-in font.
    std::optional<FontFace> regular;
    // None: the regular face serves bold text too.
    std::optional<FontFace> bold;
    // None: ImGui's built-in font.
    std::optional<FontFace> monospace;
};

// Regular: "Segoe UI", else "Noto Sans", else "Open Sans", else the best
// sans-serif match that has "Ж" (none prints one line to stderr). Bold: the
// semibold weight of the same three families ("Segoe UI Semibold" too), else
// none. Monospace: "DejaVu Sans Mono", else the monospace match with "Ж".
// A match counts only when it names the wanted family (for bold, the weight too).
// `config` null: fontconfig's current configuration.
FontFaces find_font_faces(FcConfig* config);

// The code points of `wanted` that the face has no glyph for.
std::vector<char32_t> missing_code_points(const FontFace& face, std::span<const char32_t> wanted);

// fontconfig's best face that has the character, if any.
std::optional<FontFace> face_with(FcConfig* config, char32_t code_point);

// The faces that fill in characters: for each character, fontconfig's first
// sans-serif face in its order of preference that has it; grouped by face.
struct FillIn {
    FontFace face;
    std::vector<char32_t> code_points;
};
std::vector<FillIn> fill_in_faces(FcConfig* config, std::span<const char32_t> code_points);

// A configuration loaded from one fonts.conf file, or null.
FcConfig* load_font_config(const std::string& file);

}  // namespace kestrava
