// RgbaImage: a decoded picture as plain bytes, width × height pixels of straight
// (not premultiplied) RGBA, rows top to bottom. Made on any thread, turned into a
// texture on the UI thread.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrava {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width × height × 4 bytes

    bool operator==(const RgbaImage&) const = default;
};

}  // namespace kestrava
