/*
 * Lets ImGui edit a title whose characters may not fit its 16-bit text. In each pass the title is
 * converted to field text, edited, and converted back into the caller's string. Both conversions
 * share a table that is kept for the whole run, which is what makes the round trip exact for
 * characters that have an entry. The length limit is enforced by a character filter whose
 * allowance is worked out just before the field is drawn.
 */
#include "theme/title_field.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <vector>

#include "platform/text.h"
#include "theme/widget_log.h"

namespace kestrava {

namespace {

constexpr unsigned int kStandInFirst = 0xF000;
constexpr unsigned int kStandInLast = 0xF8FF;

// Calls `each(code point)` for valid UTF-8 (lossy_utf8 first for outside text).
template <typename Each>
void for_each_code_point(std::string_view utf8, Each each) {
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The mask strips the length marker from the lead byte: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four. For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
        unsigned int value = length == 1 ? c : c & (0x7Fu >> length);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            value = (value << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        }
        each(value);
        i += length;
    }
}

void append_code_point(std::string& out, unsigned int c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool needs_stand_in(unsigned int c) {
    return c > 0xFFFF || (c >= kStandInFirst && c <= kStandInLast);
}

// Stand-in n is U+F000 + n; the table only grows, so a mapping never changes
// within a run (UI thread only).
std::vector<unsigned int>& stand_ins() {
    static std::vector<unsigned int> table;
    return table;
}

// Reuses the entry of a known character, otherwise appends one: the first new character gets
// U+F000, the second U+F001. The search is linear, which suits a table with few entries.
unsigned int stand_in_for(unsigned int c) {
    auto& table = stand_ins();
    auto found = std::find(table.begin(), table.end(), c);
    if (found != table.end())
        return kStandInFirst + static_cast<unsigned int>(found - table.begin());
    // With all 2304 places taken, a new character becomes the replacement character U+FFFD, which
    // the way back leaves unchanged.
    if (table.size() > kStandInLast - kStandInFirst) return 0xFFFD;
    table.push_back(c);
    return kStandInFirst + static_cast<unsigned int>(table.size() - 1);
}

struct FilterState {
    // Characters that may still be inserted in this pass. It lives on title_field's stack and
    // reaches the filter through UserData.
    std::size_t room = 0;
};

// ImGui calls this for a character about to be inserted; returning 1 discards it and 0 accepts it.
int filter_character(ImGuiInputTextCallbackData* data) {
    auto* state = static_cast<FilterState*>(data->UserData);
    // A typed stand-in code point would come back as another character.
    if (data->EventChar >= kStandInFirst && data->EventChar <= kStandInLast) return 1;
    if (data->EventChar == 0 || state->room == 0) return 1;
    // Counting down here makes a paste of many characters within one pass stop at the limit.
    --state->room;
    return 0;
}

}  // namespace

std::size_t code_point_count(std::string_view utf8) {
    std::size_t count = 0;
    for (char c : utf8) {
        // Continuation bytes have the form 10xxxxxx and are skipped, so a two-byte "é" counts
        // once.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string to_field_text(std::string_view title) {
    std::string out;
    for_each_code_point(lossy_utf8(title), [&](unsigned int c) {
        // ImGui edits C strings, so a NUL would cut off the rest of the title.
        if (c == 0) return;
        append_code_point(out, needs_stand_in(c) ? stand_in_for(c) : c);
    });
    return out;
}

std::string from_field_text(std::string_view shown) {
    std::string out;
    const auto& table = stand_ins();
    for_each_code_point(lossy_utf8(shown), [&](unsigned int c) {
        if (c == 0) return;
        // A code point beyond the assigned entries has no original to return to and is passed
        // through unchanged.
        if (c >= kStandInFirst && c <= kStandInLast && c - kStandInFirst < table.size()) {
            c = table[c - kStandInFirst];
        }
        append_code_point(out, c);
    });
    return out;
}

std::size_t title_room(std::size_t length, std::size_t selected) {
    // Comparing before subtracting keeps the unsigned result from wrapping. Length 100 with 3
    // selected gives 3; length 105 with none selected gives 0.
    return length >= kTitleLimit + selected ? 0 : kTitleLimit + selected - length;
}

bool title_field(std::string& title, std::string_view hint, bool enter_confirms, float width) {
    std::string shown = to_field_text(title);
    // Has to be the same label in the same id scope as the input below, or the editing state would
    // not be found.
    const ImGuiID id = ImGui::GetID("##title");
    std::size_t length = code_point_count(shown);
    std::size_t selected = 0;
    // ImGui edits in a buffer of its own, so its length and selection are preferred to those of
    // the string passed in. The selection may run backwards, hence the absolute value.
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(id)) {
        length = static_cast<std::size_t>(state->CurLenW);
        if (state->HasSelection()) {
            selected =
                static_cast<std::size_t>(std::abs(state->Stb.select_end - state->Stb.select_start));
        }
    }
    FilterState filter{title_room(length, selected)};

    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, 8));
    ImGui::SetNextItemWidth(width);
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackCharFilter;
    if (enter_confirms) flags |= ImGuiInputTextFlags_EnterReturnsTrue;
    // A string_view need not end in NUL, but ImGui takes the hint as a C string.
    const std::string hint_text(hint);
    const bool entered = ImGui::InputTextWithHint("##title", hint_text.c_str(), &shown, flags,
                                                  filter_character, &filter);
    ImGui::PopStyleVar();
    // The item queries below refer to the last item, so this block must directly follow the input.
    if (item_log_on()) {
        LoggedItem item;
        item.id = id;
        item.min = ImGui::GetItemRectMin();
        item.max = ImGui::GetItemRectMax();
        item.kind = WidgetKind::TitleField;
        item.label = "title_field";
        item.state = static_cast<std::uint8_t>((ImGui::IsItemHovered() ? item_state::kHovered : 0) |
                                               (ImGui::IsItemActive() ? item_state::kOn : 0));
        item.enabled = (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled) == 0;
        item.window = ImGui::GetCurrentWindow()->Name;
        log_item(std::move(item));
    }
    title = from_field_text(shown);
    // Without the Enter flag InputText returns true on edits, which must not be taken for a
    // confirmation.
    return enter_confirms && entered;
}

}  // namespace kestrava
