/*
 * Draws the privacy choice and reports a pick through a working copy, so the caller's value is
 * never changed here.
 */
#include "youtube/privacy_combo.h"

#include "theme/combo.h"
#include "youtube/account.h"

namespace kestrava {

void privacy_options(std::string& value) {
    for (const PrivacyOption& option : kPrivacyOptions) {
        if (combo_entry(option.label, value == option.value)) {
            value = option.value;
        }
    }
}

std::optional<std::string> privacy_combo(std::string_view id, std::string_view current,
                                         float width) {
    std::string_view label = kPrivacyOptions[0].label;
    for (const PrivacyOption& option : kPrivacyOptions) {
        if (option.value == current) {
            label = option.label;
        }
    }
    // Compared with `current` afterwards, so picking the same entry reports nothing. An unknown
    // value stays in the copy, so picking even the first entry, whose label is shown, counts as a
    // change.
    std::string working(current);
    themed_combo(id, label, width, [&] { privacy_options(working); });
    if (working != current) {
        return working;
    }
    return std::nullopt;
}

}  // namespace kestrava
