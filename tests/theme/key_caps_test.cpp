/*
 * Checks that a hotkey's modifier flags and key code become a list of cap labels.
 */
#include "theme/key_caps.h"

#include <gtest/gtest.h>

namespace kestrava {
namespace {

using Caps = std::vector<std::string>;

// Modifiers that are off leave no empty cap, so a lone mouse button gives one label. A code
// without a name keeps its hex text, as 0x7C does.
TEST(HotkeyKeyCapsTest, ModifiersInFixedOrderThenTheKey) {
    const struct {
        bool ctrl, alt, shift;
        std::uint32_t key;
        Caps caps;
    } cases[] = {
        {true, false, true, 0x79, {"Ctrl", "Shift", "F10"}},
        {true, true, false, 0x79, {"Ctrl", "Alt", "F10"}},
        {true, true, true, 0x41, {"Ctrl", "Alt", "Shift", "A"}},
        {false, false, false, 0x05, {"Мышь 4"}},
        {false, true, false, 0x7C, {"Alt", "0x7C"}},
    };
    for (const auto& c : cases) EXPECT_EQ(hotkey_key_caps(c.ctrl, c.alt, c.shift, c.key), c.caps);
}

}  // namespace
}  // namespace kestrava
