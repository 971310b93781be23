// The single-line title field of the dialogs and the player's upload form: at most
// 100 characters, a hint while empty. ImGui here keeps 16-bit characters, so
// characters above U+FFFF are shown as stand-ins from the private use area and put
// back afterwards: they survive editing unchanged and count as one character each;
// NUL never enters the title.
#pragma once

#include <cfloat>
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrava {

inline constexpr std::size_t kTitleLimit = 100;

// Characters (code points) of UTF-8 text.
std::size_t code_point_count(std::string_view utf8);

// The text ImGui edits: every character above U+FFFF, and every character of the
// stand-in range itself, replaced by its stand-in. Stand-ins are assigned once per
// run, so a text maps the same way in every pass.
std::string to_field_text(std::string_view title);
// Back: stand-ins replaced by their characters, NUL bytes dropped.
std::string from_field_text(std::string_view shown);

// How many more characters the filter lets in: the limit minus the characters in
// the field, plus those selected (typing replaces them). Never below 0.
std::size_t title_room(std::size_t length, std::size_t selected);

// Draws the field and edits `title`. `width` as ImGui takes item widths: above 0
// in points, otherwise up to that many points before the region's right edge (the
// default: the whole width). With `enter_confirms`, returns true in the pass in
// which Enter ends the editing; without it Enter only leaves the field and this
// returns false.
bool title_field(std::string& title, std::string_view hint, bool enter_confirms,
                 float width = -FLT_MIN);

}  // namespace kestrava
