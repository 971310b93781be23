#include "player/timeline_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestrava {
namespace {

// Rows from x 100, 1000 points wide, over 100 s: 10 points a second.
constexpr TimeScale kScale{.x0 = 100.0f, .width = 1000.0f, .duration = 100.0};
constexpr float kTop = 20.0f;

TEST(TimelineGeometry, TimeAndPositionMapBothWaysAndClamp) {
    EXPECT_FLOAT_EQ(kScale.x_of(0.0), 100.0f);
    EXPECT_FLOAT_EQ(kScale.x_of(10.0), 200.0f);
    EXPECT_FLOAT_EQ(kScale.x_of(100.0), 1100.0f);
    EXPECT_DOUBLE_EQ(kScale.time_of(200.0f), 10.0);
    EXPECT_DOUBLE_EQ(kScale.time_of(50.0f), 0.0);      // the label column
    EXPECT_DOUBLE_EQ(kScale.time_of(5000.0f), 100.0);  // past the right edge

    // A two-hour file keeps its ends where they belong.
    const TimeScale hours{.x0 = 56.0f, .width = 1224.0f, .duration = 7200.0};
    EXPECT_FLOAT_EQ(hours.x_of(7200.0), 1280.0f);
    EXPECT_NEAR(hours.time_of(hours.x_of(3600.0)), 3600.0, 0.01);

    // A file of no length draws every moment at the left edge and reads back 0.
    const TimeScale empty{.x0 = 56.0f, .width = 500.0f, .duration = 0.0};
    EXPECT_FLOAT_EQ(empty.x_of(0.0), 56.0f);
    EXPECT_DOUBLE_EQ(empty.time_of(300.0f), 0.0);
}

TEST(TimelineGeometry, HandleZone) {
    struct Case {
        float px, py;
        bool over;
    };
    const float handle = kScale.x_of(50.0);  // 600
    for (const Case& c : {Case{600, kTop, true}, Case{608, kTop + 9, true}, Case{609, kTop, false},
                          Case{600, kTop + 9.5f, false}, Case{592, kTop - 30, true}}) {
        EXPECT_EQ(over_handle(kScale, kTop, handle, c.px, c.py), c.over) << c.px << "," << c.py;
    }
    // At the start of the file the zone reaches 8 points into the label column, no more.
    EXPECT_TRUE(over_handle(kScale, kTop, 100.0f, 92.0f, kTop));
    EXPECT_FALSE(over_handle(kScale, kTop, 95.0f, 91.0f, kTop));
}

TEST(TimelineGeometry, SelectionEdges) {
    struct Case {
        EditRange selection;
        float px, py;
        SelectionEdge edge;
    };
    const float row = kTop + 24;
    const float handle = kScale.x_of(90.0);  // 1000, away from the edges
    const EditRange wide{20.0, 40.0};        // 300 .. 500
    const EditRange close{20.0, 21.2};       // 300 .. 312: 12 points apart
    for (const Case& c : {
             Case{wide, 506, row, SelectionEdge::End},
             Case{wide, 494, row, SelectionEdge::End},
             Case{wide, 507, row, SelectionEdge::None},
             Case{wide, 294, row, SelectionEdge::Start},
             Case{wide, 400, row, SelectionEdge::None},
             Case{close, 306, row, SelectionEdge::Start},  // the midpoint: the start wins
             Case{close, 307, row, SelectionEdge::End},
             Case{close, 305, row, SelectionEdge::Start},
         }) {
        EXPECT_EQ(grabbed_edge(kScale, c.selection, kTop, handle, c.px, c.py), c.edge) << c.px;
    }
    // Over the playhead's top the handle wins over an edge under it.
    EXPECT_EQ(grabbed_edge(kScale, wide, kTop, 500.0f, 500.0f, kTop + 5), SelectionEdge::None);
    EXPECT_EQ(grabbed_edge(kScale, wide, kTop, 500.0f, 500.0f, kTop + 20), SelectionEdge::End);
}

TEST(TimelineGeometry, WaveformLinesFollowTheSquareRootOfTheLevel) {
    // 100 s of entries, one every 50 ms, the same for a whole second: second k
    // has level (k % 10) / 20, so the peak is 0.45.
    auto level = [](double second) {
        return static_cast<float>(static_cast<int>(second) % 10) / 20.0f;
    };
    std::vector<float> peaks(2000);
    for (std::size_t i = 0; i < peaks.size(); ++i) peaks[i] = level(static_cast<double>(i) / 20);
    EXPECT_FLOAT_EQ(waveform_peak(peaks), 0.45f);

    std::vector<WaveLine> lines;
    const float right = kScale.x0 + kScale.width;
    waveform_lines(kScale, right, 32.0f, peaks, lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), static_cast<std::size_t>(kScale.width / 2));
    EXPECT_FLOAT_EQ(lines.front().x, kScale.x0 + 1);
    EXPECT_LT(lines.back().x, right - 1);
    for (const WaveLine& line : lines) {
        // Each line covers the 0.2 s under its 2 points, which reach into the next
        // second only for the line starting at .9.
        const double t = kScale.time_of(line.x);
        const float v = std::max(level(t), level(t + 0.15));
        const float expected = std::max(0.5f, std::sqrt(v / 0.45f) * 13.0f);
        EXPECT_NEAR(line.half_height, expected, 1e-4) << line.x;
    }
}

TEST(TimelineGeometry, WaveformEdgeCases) {
    std::vector<WaveLine> lines;
    const float right = kScale.x0 + kScale.width;

    // Nothing read yet: no lines.
    waveform_lines(kScale, right, 32.0f, {}, lines);
    EXPECT_TRUE(lines.empty());

    // Silence: the peak stays at 0.01 and every line is the half-point minimum.
    const std::vector<float> silence(2000, 0.0f);
    EXPECT_FLOAT_EQ(waveform_peak(silence), 0.01f);
    waveform_lines(kScale, right, 32.0f, silence, lines);
    ASSERT_EQ(lines.size(), 499u);  // x = 101, 103, … 1097
    for (const WaveLine& line : lines) EXPECT_FLOAT_EQ(line.half_height, 0.5f);

    // Half the file read so far: lines stop where the entries end.
    const std::vector<float> half(1000, 1.0f);
    waveform_lines(kScale, right, 32.0f, half, lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.back().x, kScale.x_of(50.0));
    EXPECT_GT(lines.back().x, kScale.x_of(50.0) - 3);
    EXPECT_FLOAT_EQ(lines.back().half_height, 13.0f);

    // The peak counts the levels that no line covers: the first half point of
    // the timeline and the last.
    for (const std::size_t loud : {std::size_t{0}, std::size_t{1999}}) {
        std::vector<float> edges(2000, 0.25f);
        edges[loud] = 1.0f;
        waveform_lines(kScale, right, 32.0f, edges, lines);
        ASSERT_EQ(lines.size(), 499u);
        EXPECT_FLOAT_EQ(lines[200].half_height, 0.5f * 13.0f) << loud;
    }

    // A long file: each line takes the loudest entry under it, so a single loud
    // 50 ms shows however narrow the timeline is.
    std::vector<float> long_file(144000, 0.1f);
    long_file[72000] = 0.9f;
    const TimeScale hours{.x0 = 56.0f, .width = 1224.0f, .duration = 7200.0};
    waveform_lines(hours, 1280.0f, 32.0f, long_file, lines);
    EXPECT_EQ(lines.size(), 611u);
    int loud = 0;
    for (const WaveLine& line : lines) loud += line.half_height == 13.0f ? 1 : 0;
    EXPECT_EQ(loud, 1);
}

TEST(TimelineGeometry, RangeDrawnAsCutWhenItsMiddleIsInACut) {
    const std::vector<EditRange> cuts{{10.0, 20.0}, {30.0, 31.0}};
    struct Case {
        EditRange range;
        bool cut;
    };
    for (const Case& c :
         {Case{{12.0, 14.0}, true}, Case{{10.0, 20.0}, true}, Case{{18.0, 24.0}, false},
          Case{{5.0, 15.0}, true}, Case{{0.0, 19.0}, false}, Case{{20.0, 22.0}, false}}) {
        EXPECT_EQ(drawn_as_cut(c.range, cuts), c.cut) << c.range.start << "-" << c.range.end;
    }
    EXPECT_FALSE(drawn_as_cut({12.0, 14.0}, {}));
}

}  // namespace
}  // namespace kestrava
