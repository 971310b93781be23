// Leaving out what an opaque card hides: the renderer's scissor arithmetic, the
// bands around the hidden inside, and the draw commands below a card clipped to them.
#include "theme/covered_area.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstddef>
#include <vector>

namespace kestrava {
namespace {

// Which pixels of a width × height framebuffer the rectangles cover, counted per pixel.
std::vector<int> coverage(const std::vector<PixelRect>& rects, int width, int height) {
    // One counter per pixel, row by row. Afterwards 0 means left out, 1 covered once, and 2 or
    // more that rectangles overlap.
    std::vector<int> counts(static_cast<std::size_t>(width * height), 0);
    for (const PixelRect& r : rects) {
        // Rectangles may reach beyond the framebuffer, so both loops are cut to it; otherwise a
        // negative coordinate would index outside the vector. The right and bottom edges are
        // exclusive.
        for (int y = std::max(r.y0, 0); y < std::min(r.y1, height); ++y) {
            for (int x = std::max(r.x0, 0); x < std::min(r.x1, width); ++x) {
                ++counts[static_cast<std::size_t>(y * width + x)];
            }
        }
    }
    return counts;
}

bool inside(const PixelRect& r, int x, int y) {
    return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

// A round trip: a wanted pixel rectangle becomes a clip rectangle, and the renderer's arithmetic
// must turn that back into exactly the same pixels. The fractional scales matter most, since a
// value such as 4/3 has no exact float and a tiny error before truncation would lose a row or
// column. The rectangles include one that starts at negative coordinates and one of a single
// pixel.
TEST(CoveredAreaTest, ClipRectanglesKeepExactlyTheAskedPixelsAtCommonScales) {
    const PixelRect rects[] = {{0, 0, 1280, 701},
                               {46, 46, 1234, 655},
                               {-16, -16, 3, 7},
                               {101, 333, 102, 334},
                               {7, 9, 3840, 2160}};
    for (const float scale : {1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 1.1f, 4.0f / 3.0f}) {
        for (const int height : {701, 1080, 2160}) {
            const PixelGrid grid{ImVec2(0, 0), ImVec2(scale, scale), height};
            for (const PixelRect& want : rects) {
                const auto clip = clip_for_pixels(want, grid);
                ASSERT_TRUE(clip.has_value()) << scale << " " << height << " " << want.x0;
                EXPECT_EQ(scissor_pixels(*clip, grid), want) << scale << " " << height;
            }
        }
    }
}

TEST(CoveredAreaTest, ScissorTruncatesAsTheRendererDoes) {
    const PixelGrid grid{ImVec2(0, 0), ImVec2(1, 1), 100};
    // x from 10 (10.5 truncated), width 489 (489.7 truncated); rows likewise from the
    // bottom: y = (int)(100 - 60.2) = 39, h = (int)(50.1) = 50 → rows 11..60 from the top.
    EXPECT_EQ(scissor_pixels(ImVec4(10.5f, 10.1f, 500.2f, 60.2f), grid),
              (PixelRect{10, 11, 499, 61}));
    // Left and right are both 5, so the width is 0 and no pixel remains.
    EXPECT_TRUE(scissor_pixels(ImVec4(5, 5, 5, 9), grid).empty());
}

// The bands must neither leave a gap nor overlap, because a translucent fill drawn twice would
// come out darker. In the first case the area has 1200 pixels and the hidden part 15 × 12 = 180,
// so the four bands share the other 1020.
TEST(CoveredAreaTest, BandsCoverTheAreaOutsideTheHiddenPartOnce) {
    const struct {
        PixelRect area;
        PixelRect hidden;
        std::size_t bands;
    } cases[] = {
        {{0, 0, 40, 30}, {10, 8, 25, 20}, 4},   // inside: all four bands
        {{0, 0, 40, 30}, {-5, -5, 25, 20}, 2},  // over the top left corner
        {{0, 0, 40, 30}, {-5, 8, 45, 20}, 2},   // across the whole width
        {{0, 0, 40, 30}, {50, 8, 60, 20}, 1},   // outside: the area itself
        {{0, 0, 40, 30}, {-1, -1, 41, 31}, 0},  // all hidden
    };
    for (const auto& c : cases) {
        const std::vector<PixelRect> bands = pixels_around(c.area, c.hidden);
        EXPECT_EQ(bands.size(), c.bands);
        // The count of bands alone would not reveal a gap or an overlap, so each pixel is checked
        // too.
        const std::vector<int> counts = coverage(bands, 40, 30);
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                ASSERT_EQ(counts[static_cast<std::size_t>(y * 40 + x)],
                          inside(c.hidden, x, y) ? 0 : 1)
                    << x << "," << y;
            }
        }
    }
}

TEST(CoveredAreaTest, OpaqueInsideLeavesTheCornersAndTheEdgeOut) {
    const PixelGrid one{ImVec2(0, 0), ImVec2(1, 1), 701};
    // The expected inset is the radius plus 2 on each side: 32 + 12 + 2 = 46 and 1248 - 14 = 1234.
    EXPECT_EQ(opaque_inside(ImRect(32, 32, 1248, 669), 12, one), (PixelRect{46, 46, 1234, 655}));
    const PixelGrid half{ImVec2(0, 0), ImVec2(1.5f, 1.5f), 1051};
    // The inset is scaled with the card: (32.5 + 8 + 2) × 1.5 = 63.75 becomes 64, rounded towards
    // the inside so that no partly covered pixel counts as hidden.
    EXPECT_EQ(opaque_inside(ImRect(32.5f, 32, 100, 60), 8, half), (PixelRect{64, 63, 135, 75}));
    // An inset of 10 from both sides of a card 20 wide leaves nothing.
    EXPECT_TRUE(opaque_inside(ImRect(0, 0, 20, 20), 8, one).empty());
}

// A pass with a window-sized rectangle under a card: the rectangle's commands keep
// every pixel but the card's opaque inside, each once; the card's own are untouched.
TEST(CoveredAreaTest, CommandsBelowACardLeaveItsInsideOut) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from writing its settings file during the test.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(320, 200);
    io.DisplayFramebufferScale = ImVec2(1.25f, 1.25f);
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    // No renderer backend is there to build the font atlas, and NewFrame needs it built; asking
    // for the texture data does that.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    // The framebuffer in pixels: 320 × 1.25 = 400 and 200 × 1.25 = 250.
    const int width = 400;
    const int height = 250;
    const ImRect card(40, 30, 280, 170);
    // Each pass draws and records everything anew, so a card left over from an earlier pass would
    // show in the result. The checks read the last pass.
    for (int pass = 0; pass < 3; ++pass) {
        ImGui::NewFrame();
        constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration |
                                            ImGuiWindowFlags_NoBackground |
                                            ImGuiWindowFlags_NoSavedSettings;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("below", nullptr, kFlags);
        // The window's own clip rectangle could be smaller than the display; the full-screen one
        // makes the fill reach every pixel, as the count below demands.
        ImGui::GetWindowDrawList()->PushClipRectFullScreen();
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), io.DisplaySize,
                                                  IM_COL32(0, 0, 0, 165));
        ImGui::GetWindowDrawList()->PopClipRect();
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("card", nullptr, kFlags);
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->PushClipRectFullScreen();
        list->AddRectFilled(card.Min, card.Max, IM_COL32(30, 30, 30, 255), 12);
        // Rectangle and radius must be those just drawn, since they decide which pixels the lists
        // below may leave out.
        record_opaque_card(*list, card, 12);
        list->PopClipRect();
        ImGui::End();
        ImGui::Render();
        // Has to come after Render, which puts together the draw data whose commands are changed
        // here.
        leave_out_covered(*ImGui::GetDrawData());
    }
    const ImDrawData& data = *ImGui::GetDrawData();
    ASSERT_EQ(data.CmdListsCount, 2);
    const PixelGrid grid{data.DisplayPos, data.FramebufferScale, height};
    // The same function that the previous test pins down gives the expected hole. Its left edge is
    // (40 + 14) × 1.25 = 67.5, so pixel 68 is the first hidden one.
    const PixelRect hidden = opaque_inside(card, 12, grid);
    std::vector<PixelRect> kept;
    for (const ImDrawCmd& command : data.CmdLists[0]->CmdBuffer) {
        // Commands without elements draw nothing, so their clip rectangles must not count as
        // coverage.
        if (command.ElemCount > 0) kept.push_back(scissor_pixels(command.ClipRect, grid));
    }
    // The hole lies wholly inside the framebuffer, so the single fill ends up as four bands around
    // it.
    EXPECT_EQ(kept.size(), 4u);
    const std::vector<int> counts = coverage(kept, width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(counts[static_cast<std::size_t>(y * width + x)], inside(hidden, x, y) ? 0 : 1)
                << x << "," << y;
        }
    }
    // The second list belongs to the card itself. One drawing command must still have the whole
    // framebuffer as its clip, which shows that a card is not cut by its own record.
    bool card_whole = false;
    for (const ImDrawCmd& command : data.CmdLists[1]->CmdBuffer) {
        if (command.ElemCount > 0 &&
            scissor_pixels(command.ClipRect, grid) == (PixelRect{0, 0, width, height})) {
            card_whole = true;
        }
    }
    EXPECT_TRUE(card_whole);
    ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace kestrava
