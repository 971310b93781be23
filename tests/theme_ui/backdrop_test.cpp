/*
 * Drives the modal backdrop through simulated mouse input and checks what it reports, blocks and
 * paints. A shared scene draws a page, the backdrop and a card in that order and records one
 * result per pass. A test moves or presses the mouse first and then draws, because input is seen
 * only by the following pass. Item positions are taken from a drawn pass, so a scene must be drawn
 * once before anything in it can be aimed at.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "theme/nav_and_keys.h"
#include "theme/overlay.h"
#include "theme/palette.h"
#include "theme_ui/overlay_checks.h"
#include "theme_ui/widget_checks.h"
#include "ui/frame_driver.h"

namespace kestrava::test {
namespace {

// A page with one entry under the backdrop, and a card above it.
struct BackdropScene {
    FrameDriver driver;
    // One entry is added per pass, so an index is the number of the pass since the last clear.
    std::vector<bool> clicks;
    std::vector<bool> page_hovered;
    Interaction card_entry;

    // The order matters: the backdrop has to come after the page it covers and before the card
    // that stays usable.
    void draw() {
        driver.frame_raw([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("##page", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoBringToFrontOnFocus);
            page_hovered.push_back(nav_item(false, Icon::Folder, "Страница").hovered);
            ImGui::End();
            clicks.push_back(modal_backdrop());
            card_window([this] { card_entry = nav_item(false, Icon::Info, "Карточка"); });
        });
    }
    // A point outside the card, so that only the backdrop can take the click.
    ImVec2 on_backdrop() const { return ImVec2(1000, 100); }
    ImVec2 on_card() const { return driver.item("Карточка").centre(); }
    ImVec2 on_page_entry() const { return driver.item("Страница").centre(); }
};

// A click counts only if both the press and the release land on the backdrop. Otherwise dragging
// out of the card, for example while selecting text, would look like a click beside it.
TEST(ModalBackdrop, ReportsAClickInTheReleasePassOnly) {
    struct Case {
        const char* what;
        bool press_on_card;
        bool release_on_card;
        std::vector<bool> expected;  // passes: moved, pressed, held, released, after
    };
    const std::vector<bool> never(5, false);
    const Case cases[] = {
        {"press and release on the backdrop", false, false, {false, false, false, true, false}},
        {"press on the card, release on the backdrop", true, false, never},
        {"press on the backdrop, release on the card", false, true, never},
        {"press and release on the card", true, true, never},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackdropScene scene;
        // This pass only lays out the items; its result is cleared so that the list starts with
        // the first mouse move.
        scene.draw();
        scene.clicks.clear();
        scene.driver.move_mouse(c.press_on_card ? scene.on_card() : scene.on_backdrop());
        scene.draw();
        scene.driver.press();
        scene.draw();
        scene.driver.move_mouse(c.release_on_card ? scene.on_card() : scene.on_backdrop());
        scene.draw();
        scene.driver.release();
        scene.draw();
        // One more pass after the release shows that the click is not reported twice.
        scene.draw();
        EXPECT_EQ(scene.clicks, c.expected);
    }
}

TEST(ModalBackdrop, PageUnderItIsNeverHovered) {
    BackdropScene scene;
    scene.draw();
    scene.page_hovered.clear();
    // The pointer rests right on the page's entry, which would be hovered if the backdrop let it
    // through.
    scene.driver.move_mouse(scene.on_page_entry());
    scene.draw();
    scene.driver.press();
    scene.draw();
    scene.driver.release();
    scene.draw();
    scene.draw();
    EXPECT_EQ(std::count(scene.page_hovered.begin(), scene.page_hovered.end(), true), 0);
    // The arrow shows that the covered entry does not set its own cursor either.
    EXPECT_EQ(scene.driver.cursor(), ImGuiMouseCursor_Arrow);
}

TEST(ModalBackdrop, CardStaysAboveWhileTheButtonIsHeldOnTheBackdrop) {
    BackdropScene scene;
    scene.draw();
    const ImVec2 card_centre = scene.on_card();
    // The colour is taken before the press, so a backdrop moving above the card would show as a
    // darker pixel.
    const Color card_before = scene.driver.drawn().colour_at(card_centre);
    scene.driver.move_mouse(scene.on_backdrop());
    scene.draw();
    scene.driver.press();
    // ImGui raises a window when it is clicked; several held passes give such a change of order
    // time to appear.
    for (int i = 0; i < 4; ++i) scene.draw();

    // Order and pixels are checked separately: the first names the windows that changed places,
    // the second shows what the user would see.
    EXPECT_LT(display_order("##page"), display_order("##modal_backdrop_0"));
    EXPECT_LT(display_order("##modal_backdrop_0"), display_order("##test_card"));
    EXPECT_EQ(scene.driver.drawn().colour_at(card_centre), card_before);

    // And the card's own entry still answers the pointer afterwards.
    scene.driver.release();
    scene.draw();
    scene.driver.move_mouse(card_centre);
    scene.draw();
    EXPECT_TRUE(scene.card_entry.hovered);
}

TEST(ModalBackdrop, DimsTheWholeDisplay) {
    // A display size of its own shows that the backdrop follows the display rather than a fixed
    // size.
    FrameDriver driver({.display = ImVec2(800, 600)});
    driver.frame_raw([] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(theme_color(0)));
        ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::End();
        ImGui::PopStyleColor();
        modal_backdrop();
    });
    const auto backdrop = driver.items(WidgetKind::ModalBackdrop);
    ASSERT_EQ(backdrop.size(), 1u);
    EXPECT_FLOAT_EQ(backdrop[0].min.x, 0);
    EXPECT_FLOAT_EQ(backdrop[0].min.y, 0);
    EXPECT_FLOAT_EQ(backdrop[0].max.x, 800);
    EXPECT_FLOAT_EQ(backdrop[0].max.y, 600);
    // Palette colour 0 of theme 0 (1A1A1C) under black at alpha 165.
    for (ImVec2 p : {ImVec2(5, 5), ImVec2(400, 300), ImVec2(795, 595)}) {
        // Black at alpha 165 leaves 90/255 of the colour below: 26 becomes about 9.2 and 28 about
        // 9.9, hence 9, 9, 10.
        EXPECT_TRUE(near_colour(driver.drawn().colour_at(p), Color{9, 9, 10, 255}))
            << describe(driver.drawn().colour_at(p));
    }
}

// The number in the window name counts the backdrops within a pass. With one shared name, the
// second would add to the first window instead of covering what lies between them.
TEST(ModalBackdrop, EachBackdropOfAPassIsAWindowOfItsOwn) {
    FrameDriver driver;
    driver.frame_raw([] {
        modal_backdrop();
        modal_backdrop();
    });
    const auto backdrops = driver.items(WidgetKind::ModalBackdrop);
    ASSERT_EQ(backdrops.size(), 2u);
    EXPECT_EQ(backdrops[0].window, "##modal_backdrop_0");
    EXPECT_EQ(backdrops[1].window, "##modal_backdrop_1");
}

}  // namespace
}  // namespace kestrava::test
