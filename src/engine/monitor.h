// A display output as the engine knows it: its name and its rectangle on the
// desktop. The position in the engine's list is the `monitor` setting.
#pragma once

#include <cstdint>
#include <string>

namespace kestrava {

struct Monitor {
    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const Monitor&) const = default;
};

}  // namespace kestrava
