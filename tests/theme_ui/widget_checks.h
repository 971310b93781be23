// Small helpers of the kit's window tests: sizes of logged items, colours over
// what lies behind them, and a fixed-width column to draw in.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <functional>

#include "theme/color.h"
#include "theme/widget_log.h"
#include "ui/draw_probe.h"

namespace kestrava::test {

inline ImVec2 item_size(const LoggedItem& item) {
    return ImVec2(item.max.x - item.min.x, item.max.y - item.min.y);
}

// A premultiplied colour painted over an opaque one, as the GL blend does.
inline Color over(Color top, Color below) {
    auto channel = [&](std::uint8_t t, std::uint8_t b) {
        return static_cast<std::uint8_t>(t + (b * (255 - top.a) + 127) / 255);
    };
    return {channel(top.r, below.r), channel(top.g, below.g), channel(top.b, below.b), 255};
}

// Equal within one level per channel (the framebuffer's rounding).
inline ::testing::AssertionResult near_colour(Color actual, Color expected) {
    auto off = [](int a, int b) { return std::abs(a - b) > 1; };
    if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b) ||
        off(actual.a, expected.a)) {
        return ::testing::AssertionFailure()
               << describe(actual) << " where " << describe(expected) << " was expected";
    }
    return ::testing::AssertionSuccess();
}

// Runs `draw` in a borderless child exactly `width` points wide (no padding).
inline void in_column(float width, const std::function<void()>& draw) {
    ImGui::BeginChild("##column", ImVec2(width, 200), false);
    draw();
    ImGui::EndChild();
}

}  // namespace kestrava::test
