// A fingerprint of a rendered ImGui frame: every draw list's vertices, indices and
// commands (clip rectangles, textures, offsets and counts), the display and the
// framebuffer it is drawn into. Two frames with the same fingerprint put the same
// pixels on the screen as long as no texture changed in between.
#pragma once

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrava {

// A fast 64-bit hash of byte runs and numbers, fed in order.
class FrameHasher {
   public:
    void bytes(const void* data, std::size_t size);
    void number(std::uint64_t value);
    void number(float value);
    std::uint64_t result() const;

   private:
    std::array<std::uint64_t, 4> lanes_{0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full,
                                        0x165667B19E3779F9ull, 0x85EBCA77C2B2AE63ull};
    std::uint64_t length_ = 0;
};

// Where the frame goes: the framebuffer's size in pixels and its clear colour.
struct FrameTarget {
    int width = 0;
    int height = 0;
    std::array<float, 4> clear{0, 0, 0, 1};
};

std::uint64_t frame_fingerprint(const ImDrawData& data, const FrameTarget& target);

}  // namespace kestrava
