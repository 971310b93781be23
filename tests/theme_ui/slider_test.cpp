/*
 * Runs a slider through real ImGui passes and checks its geometry, its stepped values and its
 * marks. The scene keeps the value, the range and the number of passes that reported a change, and
 * draws them in a column of fixed width. A gesture is a series of such draws, so each pass works
 * on the state the last one left. Pointer positions are derived from the item logged by the latest
 * pass, which means a draw has to come before any of them is asked for.
 */
#include "theme/slider.h"

#include <gtest/gtest.h>

#include <vector>

#include "theme/palette.h"
#include "theme_ui/overlay_checks.h"
#include "theme_ui/widget_checks.h"
#include "ui/frame_driver.h"

namespace kestrava::test {
namespace {

// Both ranges run from 60 to 14400 in steps of 60. The last flag alone differs, so the same
// pointer position shows the effect of the scale.
constexpr SliderRange kLinear{60, 14400, 60, false};
constexpr SliderRange kLogarithmic{60, 14400, 60, true};

// One slider in a 400-wide region, labelled by its value text "value".
struct SliderScene {
    FrameDriver driver;
    double value;
    SliderRange range;
    float width = 400;
    int changes = 0;

    // Draws once at the end so that item() and the position helpers have a logged item to read. A
    // test that changes the width afterwards has to draw again.
    SliderScene(double start, SliderRange r, float scale = 1)
        : driver({.scale = scale}), value(start), range(r) {
        draw();
    }
    void draw() {
        driver.frame([this] {
            in_column(width, [this] {
                if (value_slider(value, range, {}, "value")) ++changes;
            });
        });
    }
    const LoggedItem& item() const { return driver.item("value"); }
    // Maps 0 to the track's left end and 1 to its right end.
    float track_x(float fraction) const {
        const SliderGeometry g = slider_geometry(item().min.x, item().max.x);
        return g.track_left + fraction * (g.track_right - g.track_left);
    }
    float middle_y() const { return item().centre().y; }
    // Press at `from`, move to `to` (one pass each), release there.
    void drag(ImVec2 from, ImVec2 to) {
        // With `from` equal to `to` this is a still click, which still includes one pass with the
        // button held down.
        driver.move_mouse(from);
        draw();
        driver.press();
        draw();
        driver.move_mouse(to);
        draw();
        driver.release();
        draw();
    }
};

TEST(Slider, BoxAndTrackEndsFollowTheWidth) {
    struct Case {
        float width;
        float box;        // width of the value box
        float track_end;  // from the left edge
    };
    // At 400 wide the box begins at 270 and the track ends 24 points before it, at 246; at 150 the
    // box begins at 94 and the track ends at 70. At 140 the same gap would end the track at 60,
    // but it keeps a length of 60 points and still ends at 70.
    const Case cases[] = {{400, 130, 246}, {150, 56, 70}, {140, 56, 70}};
    for (const float scale : {1.0f, 1.5f})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.width << " wide at display scale " << scale);
            SliderScene scene(60, kLinear, scale);
            scene.width = c.width;
            scene.draw();
            const LoggedItem& item = scene.item();
            EXPECT_FLOAT_EQ(item.max.x - item.min.x, c.width);
            EXPECT_FLOAT_EQ(item.max.y - item.min.y, 28);
            const SliderGeometry g = slider_geometry(item.min.x, item.max.x);
            EXPECT_FLOAT_EQ(item.max.x - g.box_left, c.box);
            EXPECT_FLOAT_EQ(g.track_left - item.min.x, 10);
            EXPECT_FLOAT_EQ(g.track_right - item.min.x, c.track_end);

            // What is painted there: the track up to its end, the value box from its left.
            const DrawProbe& drawn = scene.driver.drawn();
            const float m = scene.middle_y() + 0.5f;
            const Color track = theme_color(7);
            const Color box = theme_color(2);
            // Sampling 1.5 points to either side of each edge ties the painted shapes to the
            // reported geometry.
            EXPECT_TRUE(near_colour(drawn.colour_at(ImVec2(g.track_right - 1.5f, m)), track));
            EXPECT_FALSE(near_colour(drawn.colour_at(ImVec2(g.track_right + 1.5f, m)), track));
            EXPECT_TRUE(near_colour(drawn.colour_at(ImVec2(g.box_left + 1.5f, m)), box));
            EXPECT_FALSE(near_colour(drawn.colour_at(ImVec2(g.box_left - 1.5f, m)), box));
        }
}

TEST(Slider, DraggingStoresSteppedValues) {
    struct Case {
        const char* what;
        SliderRange range;
        float to_fraction;  // of the track; outside 0..1 is past an end
        float to_x;         // or an absolute x when to_fraction is NaN
        double expected;
    };
    // NaN marks a case given by absolute x, since any ordinary number could be a fraction. It does
    // not equal itself, so it has to be tested with isnan.
    const float none = std::numeric_limits<float>::quiet_NaN();
    // The linear middle is 7230, halfway between two steps, and goes up to 7260. The logarithmic
    // middle is the square root of 60 * 14400, about 929.5, and the nearest step is 900.
    const Case cases[] = {
        {"linear middle", kLinear, 0.5f, 0, 7260},
        {"logarithmic middle", kLogarithmic, 0.5f, 0, 900},
        {"past the left end", kLinear, none, 1, 60},
        {"past the right end, over the value box", kLinear, none, 1279, 14400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SliderScene scene(3000, c.range);
        const float m = scene.middle_y();
        const float to = std::isnan(c.to_fraction) ? c.to_x : scene.track_x(c.to_fraction);
        scene.drag(ImVec2(scene.track_x(0.3f), m), ImVec2(to, m));
        EXPECT_DOUBLE_EQ(scene.value, c.expected);
        EXPECT_GE(scene.changes, 1);
    }
}

TEST(Slider, PressOnTheValueBoxChangesNothing) {
    SliderScene scene(600, kLinear);
    const SliderGeometry g = slider_geometry(scene.item().min.x, scene.item().max.x);
    const float m = scene.middle_y();
    // The press decides who owns the drag: moving over the track afterwards must not take hold of
    // the value.
    scene.drag(ImVec2((g.box_left + scene.item().max.x) / 2, m), ImVec2(scene.track_x(0.5f), m));
    EXPECT_EQ(scene.value, 600);
    EXPECT_EQ(scene.changes, 0);
}

TEST(Slider, StillClickSetsTheValueOnce) {
    SliderScene scene(60, kLinear);
    const ImVec2 at(scene.track_x(0.25f), scene.middle_y());
    scene.drag(at, at);
    // An extra pass after the release would raise the count if the change were reported again.
    scene.draw();
    EXPECT_EQ(scene.value, 3660);  // 60 + 14340 / 4 = 3645, to the nearest 60
    EXPECT_EQ(scene.changes, 1);

    // The same click again finds the value there already.
    scene.drag(at, at);
    EXPECT_EQ(scene.changes, 1);
}

TEST(Slider, MarksStandAtTheirValuesWithTheirLabelsInsideTheWidget) {
    FrameDriver driver;
    double value = 60;
    // 7230 is the exact middle of the range but not a multiple of 60, so the second mark also
    // shows that marks are placed without rounding to a step.
    const SliderMark marks[] = {{60, "1 мин"}, {7230, "2 ч"}, {14400, "4 ч"}};
    driver.frame([&] { in_column(400, [&] { value_slider(value, kLinear, marks, "value"); }); });
    const LoggedItem& item = driver.item("value");
    const SliderGeometry g = slider_geometry(item.min.x, item.max.x);
    const float xs[] = {g.track_left, (g.track_left + g.track_right) / 2, g.track_right};
    std::vector<DrawnText> labels;
    for (const DrawnText& text : driver.drawn().texts()) {
        // Keeps the texts below the slider and so drops the value text inside it. The loop further
        // down relies on labels being drawn in the order of their marks.
        if (text.box.Min.y > item.max.y) labels.push_back(text);
    }
    ASSERT_EQ(labels.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(marks[i].label);
        const DrawnText& text = labels[i];
        // Whole: the first label is wider than the room left of its mark.
        EXPECT_EQ(text.utf8, marks[i].label);
        EXPECT_GE(text.box.Min.x, item.min.x);
        EXPECT_LE(text.box.Max.x, item.max.x);
        // Under its mark: centred where there is room, covering it at the ends.
        EXPECT_LE(text.box.Min.x, xs[i]);
        EXPECT_GE(text.box.Max.x, xs[i]);
        EXPECT_GT(text.box.Min.y, item.max.y + 8);
        EXPECT_TRUE(near_colour(text.colour, theme_color(11)));
        const float tick_y = item.max.y + 8 + 4;
        // The tick must outshine a point 3 to its right by more than 60 over the three channels
        // together.
        EXPECT_GT(brightness(driver.drawn().colour_at(ImVec2(xs[i], tick_y))),
                  brightness(driver.drawn().colour_at(ImVec2(xs[i] + 3, tick_y))) + 60)
            << "the tick";
    }
    EXPECT_NEAR((labels[1].box.Min.x + labels[1].box.Max.x) / 2, xs[1], 2.5f);
    // Centred on a mark 10 points from the edge, the first label would stick out, so it is pushed
    // in to start at the widget's left edge.
    EXPECT_NEAR(labels[0].box.Min.x, item.min.x, 2.5f);
}

}  // namespace
}  // namespace kestrava::test
