// JPEG files for the Cloud list's tests: plain pictures of a colour, a header that
// declares another size, and a progressive file of very many scans.
#pragma once

#include <cstdint>
#include <string>

namespace kestrava::test {

struct Colour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

// A baseline JPEG of width × height in one colour.
std::string solid_jpeg(int width, int height, Colour colour = {40, 120, 200});

// `jpeg` with the frame header's size changed to width × height (the data stays).
std::string with_declared_size(std::string jpeg, int width, int height);

// A valid progressive JPEG of width × height whose coefficients come in more than
// 2,000 scans: one per component, coefficient and bit of a deep successive
// approximation.
std::string many_scans_jpeg(int width, int height);

}  // namespace kestrava::test
