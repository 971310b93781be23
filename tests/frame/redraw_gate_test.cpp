// Which frames are drawn: the gate's decisions, and the fingerprint of real frames
// of the frame driver, which must tell apart everything that changes pixels and
// nothing else.
#include "main/redraw_gate.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "main/frame_hash.h"
#include "ui/frame_driver.h"

namespace kestrava {
namespace {

TEST(RedrawGate, DrawsTheFirstFrameChangesAndForcedFramesOnly) {
    struct Step {
        FrameKey key;
        bool force;
        bool drawn;
    };
    const std::vector<Step> steps{
        {{1, 1}, false, true},   // the first frame
        {{1, 1}, false, false},  // the same again
        {{2, 1}, false, true},   // other draw data
        {{2, 1}, false, false},
        {{2, 2}, false, true},  // a texture changed
        {{2, 2}, true, true},   // exposed
        {{2, 2}, false, false},
        {{1, 1}, false, true},  // back to an earlier frame: not the one on screen
    };
    RedrawGate gate;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].force) gate.force();
        EXPECT_EQ(gate.should_draw(steps[i].key), steps[i].drawn) << "step " << i;
    }
}

// The fingerprint of the driver's last frame into a framebuffer of `target`.
std::uint64_t fingerprint(test::FrameDriver& driver, const FrameTarget& target = {1280, 720}) {
    ImGui::SetCurrentContext(driver.context());
    return frame_fingerprint(*ImGui::GetDrawData(), target);
}

// The button's centre, as the last frame drew it.
ImVec2 button_centre;

void scene(ImTextureID picture) {
    ImGui::Button("Применить", ImVec2(160, 40));
    button_centre = ImVec2(ImGui::GetItemRectMin().x + 80, ImGui::GetItemRectMin().y + 20);
    ImGui::Text("Настройки изменены");
    ImGui::Image(picture, ImVec2(64, 36));
}

TEST(FrameFingerprint, SameFrameSameFingerprint) {
    test::FrameDriver driver;
    const auto draw = [] { scene(reinterpret_cast<ImTextureID>(7)); };
    driver.frames(2, draw);
    const std::uint64_t first = fingerprint(driver);
    driver.frame(draw);
    EXPECT_EQ(fingerprint(driver), first);
    driver.frames(20, draw);
    EXPECT_EQ(fingerprint(driver), first);
}

TEST(FrameFingerprint, ChangesWithWhatChangesPixels) {
    test::FrameDriver driver;
    const auto draw = [] { scene(reinterpret_cast<ImTextureID>(7)); };
    driver.frames(2, draw);
    const std::uint64_t base = fingerprint(driver);
    EXPECT_NE(fingerprint(driver, {1280, 721}), base) << "framebuffer size";
    EXPECT_NE(fingerprint(driver, {1280, 720, {0.5f, 0, 0, 1}}), base) << "clear colour";

    driver.frame([] { scene(reinterpret_cast<ImTextureID>(8)); });
    EXPECT_NE(fingerprint(driver), base) << "another texture";

    driver.frames(2, draw);
    ASSERT_EQ(fingerprint(driver), base);
    driver.move_mouse(button_centre);
    driver.frame(draw);
    EXPECT_NE(fingerprint(driver), base) << "hover";
    driver.move_mouse(ImVec2(-1, -1));
    driver.frames(2, draw);
    EXPECT_EQ(fingerprint(driver), base) << "the hover gone";

    driver.frame([&] {
        ImGui::PushClipRect(ImVec2(0, 0), ImVec2(100, 100), true);
        scene(reinterpret_cast<ImTextureID>(7));
        ImGui::PopClipRect();
    });
    EXPECT_NE(fingerprint(driver), base) << "clip rectangle";
}

TEST(FrameHasher, EveryByteCounts) {
    std::vector<unsigned char> data(4099);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 31);
    FrameHasher whole;
    whole.bytes(data.data(), data.size());
    for (const std::size_t at :
         {std::size_t{0}, std::size_t{17}, std::size_t{2048}, data.size() - 3, data.size() - 1}) {
        std::vector<unsigned char> changed = data;
        changed[at] ^= 1;
        FrameHasher h;
        h.bytes(changed.data(), changed.size());
        EXPECT_NE(h.result(), whole.result()) << "byte " << at;
    }
    FrameHasher shorter;
    shorter.bytes(data.data(), data.size() - 1);
    EXPECT_NE(shorter.result(), whole.result());
}

}  // namespace
}  // namespace kestrava
