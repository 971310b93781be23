// A backdrop folded into what it dims gives the frame the blend would: the CPU
// raster of the frame after folding matches the one before within the goldens'
// rounding, the backdrop draws nothing, and a backdrop that is not one black
// rectangle is left to the blend.
#include "theme/backdrop_fold.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "theme/nav_and_keys.h"
#include "theme/overlay.h"
#include "theme_ui/overlay_checks.h"
#include "ui/frame_driver.h"

namespace kestrava::test {
namespace {

constexpr std::array<float, 4> kClear{30 / 255.0f, 60 / 255.0f, 200 / 255.0f, 1};

Color opaque(const std::array<float, 4>& c) {
    const auto level = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
    return {level(c[0]), level(c[1]), level(c[2]), 255};
}

void page() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
    ImGui::Begin("##page", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    (void)nav_item(false, Icon::Folder, "Страница");
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.AddRectFilled(ImVec2(300, 40), ImVec2(700, 300), IM_COL32(250, 120, 10, 255), 12);
    list.AddRectFilled(ImVec2(500, 200), ImVec2(900, 500), IM_COL32(20, 220, 160, 128));
    list.AddCircleFilled(ImVec2(1000, 600), 80, IM_COL32(255, 255, 255, 200));
    ImGui::End();
}

// The largest channel difference between two rasters of the same size.
int worst_difference(const Image& a, const Image& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        worst = std::max(worst, std::abs(int{a.pixels[i]} - int{b.pixels[i]}));
    }
    return worst;
}

// Draws `scene`, folds its backdrops, and compares the rasters before and after.
struct Folded {
    int worst = 0;
    int drawn_commands_left = 0;  // of the backdrops' own lists
};

Folded fold(FrameDriver& driver, const std::function<void()>& scene) {
    driver.frame_raw(scene);
    driver.frame_raw(scene);
    DrawProbe before = driver.drawn();
    before.set_background(opaque(kClear));
    ImGui::SetCurrentContext(driver.context());
    ImDrawData& data = *ImGui::GetDrawData();
    std::array<float, 4> clear = kClear;
    fold_backdrops(data, clear);
    DrawProbe after(data, ImGui::GetIO().Fonts);
    after.set_background(opaque(clear));
    Folded result;
    result.worst = worst_difference(before.raster(), after.raster());
    for (int i = 0; i < data.CmdListsCount; ++i) {
        if (data.CmdLists[i]->VtxBuffer.Size == 4) {
            result.drawn_commands_left += data.CmdLists[i]->CmdBuffer.Size;
        }
    }
    return result;
}

TEST(BackdropFold, GivesTheBlendedFrameWithoutTheBackdrop) {
    const std::function<void()> one = [] {
        page();
        (void)modal_backdrop();
        card_window([] { (void)nav_item(false, Icon::Info, "Карточка"); });
    };
    const std::function<void()> two = [] {
        page();
        (void)modal_backdrop();
        card_window([] { (void)nav_item(false, Icon::Info, "Карточка"); });
        (void)modal_backdrop();  // a dialog over the card
        card_window([] { (void)nav_item(false, Icon::Info, "Диалог"); }, ImVec2(200, 120));
    };
    for (const auto& [what, scene] : {std::pair{"one backdrop", one}, std::pair{"two", two}}) {
        SCOPED_TRACE(what);
        FrameDriver driver;
        const Folded folded = fold(driver, scene);
        EXPECT_LE(folded.worst, 2);
        EXPECT_EQ(folded.drawn_commands_left, 0);
    }
}

TEST(BackdropFold, AnyOtherBackdropIsLeftToTheBlend) {
    FrameDriver driver;
    const Folded folded = fold(driver, [] {
        page();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 255, 255, 100));
        ImGui::Begin("##white", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PopStyleColor();
        record_backdrop(*ImGui::GetWindowDrawList());
        ImGui::End();
    });
    EXPECT_EQ(folded.worst, 0);
}

}  // namespace
}  // namespace kestrava::test
