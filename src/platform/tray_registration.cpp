/*
 * Stateless helpers: one matches a bus name against list entries, the other works out a retry
 * delay.
 */
#include "platform/tray_registration.h"

#include <algorithm>

namespace kestrava {

bool tray_item_listed(const std::vector<std::string>& registered, std::string_view unique_name) {
    if (unique_name.empty()) return false;
    return std::any_of(registered.begin(), registered.end(), [&](const std::string& entry) {
        const std::string_view text(entry);
        if (!text.starts_with(unique_name)) return false;
        const std::string_view rest = text.substr(unique_name.size());
        // The name must end here or at a slash, so ":1.5" does not match an entry ":1.52".
        return rest.empty() || rest.front() == '/';
    });
}

std::chrono::milliseconds next_tray_retry(std::chrono::milliseconds previous,
                                          std::chrono::milliseconds first,
                                          std::chrono::milliseconds most) {
    // With 3 s and 60 s, a zero start gives 3, then 6, 12, 24, 48, 60.
    if (previous < first) return first;
    return std::min(previous * 2, most);
}

}  // namespace kestrava
