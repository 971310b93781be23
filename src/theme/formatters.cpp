#include "theme/formatters.h"

#include <fmt/format.h>

#include <algorithm>

namespace kestrava {

std::string format_size(double bytes) {
    if (bytes < 1'000'000'000.0) return fmt::format("{:.0f} МБ", bytes / 1'000'000.0);
    std::string text = fmt::format("{:.1f} ГБ", bytes / 1'000'000'000.0);
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

}  // namespace kestrava
