#include "gallery/media_names.h"

namespace kestrava {

std::filesystem::path month_dir(const std::filesystem::path& folder, std::string_view stamp) {
    // The 7th byte ends a character when the 8th (if any) is not a continuation byte.
    const bool whole = stamp.size() >= 7 &&
                       (stamp.size() == 7 || (static_cast<unsigned char>(stamp[7]) & 0xC0) != 0x80);
    return folder / (whole ? std::string(stamp.substr(0, 7)) : std::string("other"));
}

}  // namespace kestrava
