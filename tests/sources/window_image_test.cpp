// Window stills and program icons read from real X servers: geometry on a private
// screen without a window manager, iconified windows under openbox, a depth-32
// window, icons of the test-window program, and a server grabbed past the deadline.
#include "platform/window_image.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "sources/preview_pixels.h"
#include "sources/window_preview.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;
using test::DisplayOverride;
using test::PrivateDisplay;
using test::TestWindows;

// The RGBA pixel of the still at (x, y).
std::vector<std::uint8_t> pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t x,
                                std::uint32_t y) {
    // Rows follow one another without padding, 4 bytes a pixel: (10, 12) starts at byte (12 * 384
    // + 10) * 4 = 18472. The size of the still must be checked before this is called.
    const std::size_t i = (std::size_t{y} * kPreviewWidth + x) * 4;
    return {rgba.begin() + static_cast<long>(i), rgba.begin() + static_cast<long>(i) + 4};
}

const std::vector<std::uint8_t> kRed = {255, 0, 0, 255};
const std::vector<std::uint8_t> kBlack = {0, 0, 0, 255};

TEST(WindowImage, GeometryOnAScreenWithoutWindowManager) {
    PrivateDisplay display("1920x1080x24");
    ASSERT_FALSE(display.name().empty());
    DisplayOverride use(display.name());
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint8_t>>>
            probes;
    };
    // The probes sit on both sides of each edge. 200 × 100 fills rows 12 to 203, and 1282 × 1010
    // fills columns 55 to 328. The third window has 200 of its 400 columns off the screen, which
    // become 192 black columns in the still; the probes at 190 and 194 leave the border itself
    // alone.
    const Case cases[] = {
        {"200x100 enlarged with black bands",
         {"--size", "200x100", "--position", "100,100"},
         {{{10, 5}, kBlack},
          {{10, 11}, kBlack},
          {{10, 12}, kRed},
          {{383, 203}, kRed},
          {{10, 204}, kBlack}}},
        {"1282x1010 between bands",
         {"--size", "1282x1010", "--position", "0,0"},
         {{{54, 100}, kBlack}, {{55, 100}, kRed}, {{328, 100}, kRed}, {{329, 100}, kBlack}}},
        {"half off the screen: its left half black",
         {"--size", "400x200", "--position", "-200,300"},
         {{{50, 100}, kBlack}, {{190, 100}, kBlack}, {{194, 100}, kRed}, {{380, 100}, kRed}}},
    };
    // One reader serves all cases, so asking for a destroyed window must not spoil the captures
    // after it.
    WindowImageReader reader;
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--color", "FF0000"});
        TestWindows window(args);
        ASSERT_NE(window.id(), 0u) << c.name;
        const auto still = capture_window_preview(reader, window.id());
        ASSERT_TRUE(still.has_value()) << c.name;
        ASSERT_EQ(still->size(), kPreviewBytes) << c.name;
        for (const auto& [at, want] : c.probes) {
            EXPECT_EQ(pixel(*still, at.first, at.second), want)
                << c.name << " at " << at.first << "," << at.second;
        }
        // The id is kept so that the reader can be asked about the window once it is closed.
        const std::uint32_t id = window.id();
        window.close();
        EXPECT_FALSE(capture_window_preview(reader, id).has_value()) << c.name << ": destroyed";
    }
}

// The window's pixels carry alpha 64, but its still must be fully opaque and keep the green at
// full strength.
TEST(WindowImage, DepthThirtyTwoWindowIsOpaque) {
    PrivateDisplay display("640x480x24");
    ASSERT_FALSE(display.name().empty());
    // Set before any connection is opened, since xcb_connect without a name takes the display from
    // the environment.
    DisplayOverride use(display.name());
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_visualid_t argb = 0;
    // Looks through the visuals of depth 32 for a true-colour one. No visual has the id 0, so 0
    // afterwards means that none was found.
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != 32) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) argb = v.data->visual_id;
        }
    }
    ASSERT_NE(argb, 0u) << "no depth-32 visual";
    const xcb_colormap_t colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, argb);
    const xcb_window_t w = xcb_generate_id(c);
    // The values must follow the order of the mask bits: background, border, colormap. The last
    // two cannot be left out, because the window's depth differs from its parent's and the server
    // would refuse the defaults with a match error.
    const std::uint32_t values[] = {0x4000FF00u, 0, colormap};  // green at alpha 64
    xcb_create_window(c, 32, w, screen->root, 10, 10, 384, 216, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      argb, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
    xcb_map_window(c, w);
    // Waiting for any reply makes sure the server has handled the requests before it. Otherwise
    // the window might not exist yet when the reader asks over its own connection.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    WindowImageReader reader;
    // The window is exactly as large as the still, so no scaling or band touches the probed pixel.
    const auto still = capture_window_preview(reader, w);
    ASSERT_TRUE(still.has_value());
    EXPECT_EQ(pixel(*still, 100, 100), (std::vector<std::uint8_t>{0, 255, 0, 255}));
    // Closing the connection destroys the window, so this has to come after the capture.
    xcb_disconnect(c);
}

// Uses the shared test display and not a private one, because iconifying a window takes a window
// manager.
TEST(WindowImage, IconifiedWindowHasNoStill) {
    TestWindows window({"--iconic", "--title", "iconic", "--color", "FF0000"});
    ASSERT_NE(window.id(), 0u);
    WindowImageReader reader;
    EXPECT_FALSE(capture_window_preview(reader, window.id()).has_value());
}

// Without a window manager: openbox puts its own icon on a window whose property
// it cannot read.
TEST(WindowImage, ProgramIcons) {
    PrivateDisplay display("640x480x24");
    ASSERT_FALSE(display.name().empty());
    DisplayOverride use(display.name());
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::vector<std::uint8_t>> first_pixel;
    };
    // Colours are given as RGBA, so FF000080 is red at alpha 128. The 16 × 16 icon is green, which
    // would show at once if the smaller one were picked.
    const Case cases[] = {
        {"16 and 48: the 48 scaled",
         {"--icon", "16x16:00FF00FF,48x48:FF000080"},
         std::vector<std::uint8_t>{255, 0, 0, 128}},
        {"malformed", {"--raw-icon"}, std::nullopt},
        {"none", {}, std::nullopt},
        {"no alpha: black transparent",
         {"--icon", "32x32:00000000"},
         std::vector<std::uint8_t>{0, 0, 0, 0}},
    };
    // Shared by all cases, so the malformed property must not keep the reader from answering for
    // the next windows.
    WindowImageReader reader;
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--title", "icon"});
        TestWindows window(args);
        ASSERT_NE(window.id(), 0u) << c.name;
        const auto icon = window_icon_image(reader, window.id());
        ASSERT_EQ(icon.has_value(), c.first_pixel.has_value()) << c.name;
        if (!icon) continue;
        ASSERT_EQ(icon->size(), kIconBytes) << c.name;
        EXPECT_EQ(std::vector<std::uint8_t>(icon->begin(), icon->begin() + 4), *c.first_pixel)
            << c.name;
    }
}

TEST(WindowImage, GrabbedServerGivesNoStillAfterTheDeadline) {
    PrivateDisplay display("640x480x24");
    ASSERT_FALSE(display.name().empty());
    DisplayOverride use(display.name());
    TestWindows first({"--color", "FF0000", "--size", "200x100"});
    // Placed at x = 300, clear of the first window's 200 columns, so neither covers the other.
    TestWindows second({"--color", "FF0000", "--size", "200x100", "--position", "300,0"});
    ASSERT_NE(first.id(), 0u);
    ASSERT_NE(second.id(), 0u);

    // The reader's connection is open before the grab, as it is after its first window.
    WindowImageReader reader;
    (void)reader.read_icon_words(second.id());
    // The grab needs a connection of its own: it holds up the requests of all the others, the
    // reader's included.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    xcb_grab_server(c);
    // The grab may still wait in the client's buffer; the reply proves that it is in force before
    // the clock starts.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // A second thread has to end the grab, as this one is held up in the capture. The flush is
    // needed because an ungrab has no reply and could stay in the buffer. From here to the join
    // only EXPECT is used: an early return would destroy a running thread object and end the
    // process.
    std::thread release([c] {
        std::this_thread::sleep_for(3s);
        xcb_ungrab_server(c);
        xcb_flush(c);
    });

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(capture_window_preview(reader, first.id()).has_value());
    const auto waited = std::chrono::steady_clock::now() - start;
    // The reader must wait out its deadline of about 2 s, yet give up before the grab ends at 3 s;
    // a longer wait would mean it was freed by the ungrab.
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 2900ms);
    // The reader asks nothing more about the window that hung.
    EXPECT_FALSE(capture_window_preview(reader, first.id()).has_value());
    // Only the window that hung is given up, not the whole reader. This request starts about 2 s
    // into the grab and is answered when the grab ends, about 1 s later and within its own
    // deadline.
    EXPECT_TRUE(capture_window_preview(reader, second.id()).has_value());
    // The thread uses the connection, so it has to finish before the disconnect.
    release.join();
    xcb_disconnect(c);
}

}  // namespace
}  // namespace kestrava
