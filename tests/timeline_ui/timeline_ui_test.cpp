// The timeline in the frame driver: a real Player on a fake clock whose decoder
// starts and never delivers (a run stays pending, and playing stays playing) or
// cannot start at all (no run, as once a still frame has arrived). The tests see
// every seek as a change of the position while paused.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "player/frame_channel.h"
#include "player/playback.h"
#include "player/timeline.h"
#include "support/scratch.h"
#include "theme/color.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "ui/frame_driver.h"

namespace kestrava::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kDuration = 60.0;
// The hints are looked up by their full text, so a change of wording in the timeline has to be
// repeated here.
constexpr std::string_view kHintIdle =
    "Протяните по шкале, чтобы выделить фрагмент. Щелчок переносит к этому моменту.";
constexpr std::string_view kHintSelected = "Выделено. Выберите, что сделать с фрагментом.";

// Holds a page, a clock moved by hand and the driver that draws them. A test opens a page, runs a
// pass so that the coordinate helpers have a layout to work from, then feeds the pointer and reads
// the page's state.
class TimelineUi : public testing::Test {
   protected:
    // A decoder that starts and never sends a frame.
    std::filesystem::path silent_decoder() {
        const std::filesystem::path script = folder / "ffmpeg";
        if (std::filesystem::exists(script)) return script;
        // With exec the shell becomes the sleep process itself, so ending the decoder leaves no
        // child behind. The script needs its execute permission set before it can be started.
        write_bytes(script, "#!/bin/sh\nexec sleep 60\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script;
    }

    // An empty path selects the silent decoder, while a path that does not exist gives a player
    // whose runs cannot start. Tests call this again in a loop to begin each case with a fresh
    // page.
    void open(double duration = kDuration, std::filesystem::path ffmpeg = {},
              bool has_audio = false) {
        if (ffmpeg.empty()) ffmpeg = silent_decoder();
        // The new Player is built as an argument before emplace would destroy the old one, so the
        // old page is dropped first and the two do not overlap.
        page.reset();
        page.emplace(Player(
            std::move(ffmpeg), "/m/a b.mp4",
            ProbeInfo{.duration = duration, .width = 64, .height = 36, .has_audio = has_audio},
            [this] { return now; }));
    }

    // Playing at `at`: a run whose clock is held until its first frame, which
    // never comes, so the media clock stays at `at`.
    void play_at(double at) {
        page->player.position = at;
        auto [sender, receiver] = make_frame_channel();
        // The sending end is kept in the fixture, so it stays alive while the run waits for its
        // first frame.
        feeder.emplace(std::move(sender));
        page->player.adopt_run(Playback::from_channel(std::move(receiver)), true);
        ASSERT_TRUE(page->player.is_playing());
    }

    // The page's steps around the timeline: the picture side of playback first.
    std::function<void()> drawer() {
        // The closure looks up the page on each call, so it follows a reopened one. The request
        // for the next pass is cleared first, which makes `next` describe the latest pass alone,
        // and the origin and width are taken right before the timeline moves the cursor.
        return [this] {
            next = NextPass{};
            page->player.advance(now);
            left_top = ImGui::GetCursorScreenPos();
            width = ImGui::GetContentRegionAvail().x;
            timeline(*page, now, next);
        };
    }
    void pass() { driver.frame(drawer()); }

    float x0() const { return left_top.x + 56; }
    // The first 56 points hold the row labels and the rest is the time scale. It uses the origin
    // and width of the last pass, so one must have been drawn.
    float x_of(double t) const {
        return x0() + (width - 56) * static_cast<float>(t / page->player.probe.duration);
    }
    float top() const { return left_top.y; }
    // The toolkit floors the pointer to whole points: the media time of one point.
    double one_point() const { return page->player.probe.duration / (width - 56); }
    // A point in the "Видео" row at media time t.
    ImVec2 in_row(double t) const { return ImVec2(x_of(t), top() + 24); }

    // Press at `from`, one pass per point of `path`, release.
    void drag(ImVec2 from, const std::vector<ImVec2>& path) {
        // The pass before the press lets the timeline see the pointer hovering, and the release
        // happens at the last point of the path.
        driver.move_mouse(from);
        pass();
        driver.press();
        pass();
        for (const ImVec2& p : path) {
            driver.move_mouse(p);
            pass();
        }
        driver.release();
        pass();
    }
    void click(ImVec2 at) { driver.click(at, drawer()); }

    ScratchDir folder;
    FrameDriver driver;
    Clock::time_point now = Clock::time_point{} + 1000s;
    std::optional<FrameSender> feeder;
    std::optional<PlayerPage> page;
    NextPass next;
    ImVec2 left_top;
    float width = 0;
};

TEST_F(TimelineUi, DragAcrossEmptySpaceSelectsAndLeavesPlaybackPausedAtItsEnd) {
    // Both starting states must end alike: a drag that selects leaves the player paused at the
    // selection's end, even if it was playing before.
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "paused");
        open();
        pass();
        if (playing) play_at(30.0);
        drag(in_row(10.0), {in_row(11.0), in_row(13.0), in_row(14.0)});
        ASSERT_TRUE(page->selection.has_value());
        EXPECT_NEAR(page->selection->start, 10.0, one_point());
        EXPECT_NEAR(page->selection->end, 14.0, one_point());
        EXPECT_FALSE(page->player.is_playing());
        EXPECT_NEAR(page->player.position, 14.0, one_point());
        EXPECT_FALSE(page->scrub.has_value());
        EXPECT_TRUE(driver.drawn().has_text(kHintSelected));
    }

    // Backwards gives the same range, the ends as the pointer had them.
    drag(in_row(40.0), {in_row(35.0), in_row(33.3)});
    ASSERT_TRUE(page->selection.has_value());
    EXPECT_NEAR(page->selection->start, 33.3, one_point());
    EXPECT_NEAR(page->selection->end, 40.0, one_point());
}

TEST_F(TimelineUi, EdgesOfTheSelectionMoveAlone) {
    open();
    pass();
    // Points to a second of media, used below to place two edges a set number of points apart.
    const float per_second = (width - 56) / static_cast<float>(kDuration);

    // Within 6 points of the end edge: only the end moves.
    page->selection = EditRange{20.0, 30.0};
    pass();
    driver.move_mouse(ImVec2(x_of(30.0) + 5, top() + 24));
    pass();
    EXPECT_EQ(driver.cursor(), ImGuiMouseCursor_ResizeEW);
    // The press is 5 points off the edge, yet the end must land at 36 to within one point: the
    // edge jumps to the pointer and does not keep the offset. The start is compared exactly, since
    // nothing should have rewritten it.
    drag(ImVec2(x_of(30.0) + 5, top() + 24), {in_row(33.0), in_row(36.0)});
    ASSERT_TRUE(page->selection.has_value());
    EXPECT_DOUBLE_EQ(page->selection->start, 20.0);
    EXPECT_NEAR(page->selection->end, 36.0, one_point());

    // Exactly between edges 12 points apart: the start edge moves.
    const double end = 20.0 + 12.0 / per_second;
    page->selection = EditRange{20.0, end};
    pass();
    drag(ImVec2(x_of(20.0) + 6, top() + 24), {in_row(15.0), in_row(12.0)});
    ASSERT_TRUE(page->selection.has_value());
    EXPECT_NEAR(page->selection->start, 12.0, one_point());
    EXPECT_DOUBLE_EQ(page->selection->end, end);

    // Dragging an edge across the other one swaps the ends.
    page->selection = EditRange{20.0, 30.0};
    pass();
    // The start is dragged from 20 to 40, past the fixed end at 30. The range becomes 30 to 40, so
    // the start stays the smaller of the two.
    drag(in_row(20.0), {in_row(25.0), in_row(40.0)});
    ASSERT_TRUE(page->selection.has_value());
    EXPECT_DOUBLE_EQ(page->selection->start, 30.0);
    EXPECT_NEAR(page->selection->end, 40.0, one_point());
}

TEST_F(TimelineUi, HandleScrubsAndKeepsTheSelection) {
    open();
    page->player.position = 40.0;
    page->selection = EditRange{39.0, 41.0};  // an edge right under the playhead
    pass();
    // The handle sits above the rows, near the top of the timeline. Where the press lands decides
    // the gesture: the pointer later drops to the height of the rows, and the drag must remain a
    // scrub and not start a selection.
    const ImVec2 handle(x_of(40.0), top() + 5);
    driver.move_mouse(handle);
    pass();
    EXPECT_EQ(driver.cursor(), ImGuiMouseCursor_ResizeEW);
    driver.press();
    pass();
    driver.move_mouse(ImVec2(x_of(44.0), top() + 30));
    pass();
    ASSERT_TRUE(page->scrub.has_value());
    EXPECT_FALSE(page->drag_anchor.has_value());
    EXPECT_NEAR(page->player.position, 44.0, one_point());  // the picture follows
    driver.move_mouse(ImVec2(x_of(45.0), top() + 30));
    // Whether this pass seeks or is held back by the spacing of seeks, the release has to settle
    // the position at 45.
    now += 100ms;
    pass();
    driver.release();
    pass();
    EXPECT_FALSE(page->scrub.has_value());
    EXPECT_NEAR(page->player.position, 45.0, one_point());
    EXPECT_EQ(page->selection, (EditRange{39.0, 41.0}));
}

TEST_F(TimelineUi, LabelColumnNeitherSelectsNorSeeks) {
    open();
    page->player.position = 20.0;
    pass();
    // All three points are less than 56 from the left edge, so the whole drag stays in the label
    // column while it crosses from one row to the other.
    drag(ImVec2(left_top.x + 10, top() + 24),
         {ImVec2(left_top.x + 30, top() + 24), ImVec2(left_top.x + 50, top() + 60)});
    EXPECT_FALSE(page->selection.has_value());
    EXPECT_FALSE(page->scrub.has_value());
    EXPECT_DOUBLE_EQ(page->player.position, 20.0);
    click(ImVec2(left_top.x + 20, top() + 60));
    EXPECT_DOUBLE_EQ(page->player.position, 20.0);
}

// A click moves the position and leaves the play state as it was, unlike a drag that selects,
// which ends paused.
TEST_F(TimelineUi, ClickSeeksKeepingPlayAndDropsTheSelection) {
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "paused");
        open();
        pass();
        if (playing) play_at(5.0);
        // Set directly on the page, with a pass to draw it. The click at 30 is well away from both
        // edges, so it cannot be taken for grabbing one.
        page->selection = EditRange{10.0, 14.0};
        pass();
        click(in_row(30.0));
        EXPECT_NEAR(page->player.position, 30.0, one_point());
        EXPECT_EQ(page->player.is_playing(), playing);
        EXPECT_FALSE(page->selection.has_value());
        EXPECT_TRUE(driver.drawn().has_text(kHintIdle));
    }
}

TEST_F(TimelineUi, DragThatEndsWhereItBeganClearsTheSelection) {
    struct Case {
        const char* name;
        std::vector<ImVec2> offsets;  // from the press
    };
    // The first path goes 20 points out and comes back to 1, so what counts is where the drag ends
    // and not how far it went. The second moves 12 points down but 1 across, and vertical travel
    // selects nothing.
    const std::vector<Case> cases{
        {"back within 2 points", {ImVec2(20, 0), ImVec2(1, 0)}},
        {"straight down", {ImVec2(0, 10), ImVec2(1, 12)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        pass();
        play_at(30.0);
        page->selection = EditRange{40.0, 50.0};
        pass();
        const ImVec2 from = in_row(10.0);
        std::vector<ImVec2> path;
        for (const ImVec2& d : c.offsets) path.emplace_back(from.x + d.x, from.y + d.y);
        drag(from, path);
        EXPECT_FALSE(page->selection.has_value());
        // Nothing was selected, so playback goes on from the release point.
        EXPECT_TRUE(page->player.is_playing());
        // The release is 1 point to the right of the press and the pointer is floored to whole
        // points, so the tolerance is wider than one point.
        EXPECT_NEAR(page->player.position, 10.0, 0.1);
    }
}

// Scrubbing holds playback, and the release takes it up again. At the end of the file nothing is
// left to play, so there the player stays paused.
TEST_F(TimelineUi, ReleaseResumesPlayUnlessAtTheVeryEnd) {
    struct Case {
        double release_at;
        bool playing_after;
    };
    for (const Case& c : {Case{40.0, true}, Case{kDuration, false}}) {
        SCOPED_TRACE(c.release_at);
        open();
        pass();
        play_at(30.0);
        // Draws the playhead at 30, so that the press below lands on its handle.
        pass();
        // For the case at the end the pointer goes 40 points past the scale, and the position must
        // be held at the duration.
        const float beyond = c.release_at >= kDuration ? 40.0f : 0.0f;
        drag(ImVec2(x_of(30.0), top() + 4),
             {ImVec2(x_of(35.0), top() + 4), ImVec2(x_of(c.release_at) + beyond, top() + 4)});
        EXPECT_EQ(page->player.is_playing(), c.playing_after);
        EXPECT_NEAR(page->player.position, c.release_at, one_point());
        EXPECT_FALSE(page->selection.has_value());
    }
}

// Moves the pointer on every pass and counts how often the player is really sent elsewhere. Seeks
// may follow each other sooner when no run is waiting for its first frame than when one is
// pending.
TEST_F(TimelineUi, ScrubSeeksAreSpacedOut) {
    struct Case {
        const char* name;
        bool pending_run;
        std::chrono::milliseconds spacing;
        int passes;
    };
    // At 10 ms a pass, 60 passes last 600 ms and allow at most 600 / 40 + 1 = 16 seeks; 160 passes
    // last 1600 ms and allow 1600 / 500 + 1 = 4, with the division rounded down.
    for (const Case& c : {Case{"no run", false, 40ms, 60}, Case{"run pending", true, 500ms, 160}}) {
        SCOPED_TRACE(c.name);
        open(kDuration, c.pending_run ? silent_decoder() : "/nonexistent/ffmpeg");
        pass();
        driver.move_mouse(in_row(5.0));
        pass();
        driver.press();
        pass();
        std::vector<Clock::time_point> seeks;
        double last = page->player.position;
        for (int i = 1; i <= c.passes; ++i) {
            now += 10ms;
            // Five points a pass gives each pass a new target, so a pass without a seek was held
            // back by the spacing and not by a pointer at rest.
            driver.move_mouse(ImVec2(in_row(5.0).x + 5.0f * static_cast<float>(i), top() + 24));
            pass();
            // Checked on each pass, because the expected spacing holds only while the run is in
            // the state the case names.
            ASSERT_EQ(page->player.has_run(), c.pending_run);
            if (page->player.position != last) seeks.push_back(now);
            last = page->player.position;
            if (page->scrub) {
                // A held-back seek needs a later pass to carry it out, so a scrub asks for the
                // next one at once.
                EXPECT_EQ(next.within, Clock::duration::zero());
            }
        }
        const auto elapsed = 10ms * c.passes;
        ASSERT_GE(seeks.size(), 2u);
        EXPECT_LE(seeks.size(), static_cast<std::size_t>(elapsed / c.spacing) + 1);
        for (std::size_t i = 1; i < seeks.size(); ++i) {
            // The gap must be strictly longer than the spacing; with a clock in 10 ms steps that
            // means at least 50 ms and 510 ms.
            EXPECT_GT(seeks[i] - seeks[i - 1], c.spacing);
        }
        driver.release();
        pass();
        // The release goes to where the pointer is, however recent the last seek.
        ASSERT_TRUE(page->selection.has_value());
        // Both values come from the same release, so they must agree far more closely than one
        // point of the pointer.
        EXPECT_NEAR(page->player.position, page->selection->end, 0.001);
    }
}

TEST_F(TimelineUi, MuteInsideACutTakesTheCutColour) {
    open();
    page->player.cuts = {{10.0, 20.0}};
    // The first mute lies wholly inside the cut and must give way to it. The second stands clear
    // of it and proves that mutes are painted at all, without which the check for a missing one
    // would mean nothing.
    page->player.mutes = {{12.0, 14.0}, {40.0, 44.0}};
    pass();
    const Color mute = scale_color(theme_color(3), 0.85f);
    const Color cut{129, 48, 48, 140};
    const float sound_row = top() + 64;
    const DrawProbe& drawn = driver.drawn();
    EXPECT_NE(drawn.first_vertex_at(ImVec2(x_of(42.0), sound_row), mute), DrawProbe::npos);
    EXPECT_EQ(drawn.first_vertex_at(ImVec2(x_of(13.0), sound_row), mute), DrawProbe::npos);
    EXPECT_NE(drawn.first_vertex_at(ImVec2(x_of(13.0), sound_row), cut), DrawProbe::npos);
    // The picture row shows the cut and never a mute.
    EXPECT_NE(drawn.first_vertex_at(ImVec2(x_of(15.0), top() + 24), cut), DrawProbe::npos);
    EXPECT_EQ(drawn.first_vertex_at(ImVec2(x_of(42.0), top() + 24), mute), DrawProbe::npos);
}

TEST_F(TimelineUi, FileOfNoLengthDrawsThePlayheadAtTheLeftEdge) {
    open(0.0);
    pass();
    EXPECT_EQ(driver.drawn().colour_at(ImVec2(x0(), top() + 60)), kWhite);
    // A click anywhere stays at 0.
    click(in_row(0.0));
    // A click 300 points along the scale would be a later time in any file with a length; here it
    // must still give 0.
    click(ImVec2(x0() + 300, top() + 24));
    EXPECT_DOUBLE_EQ(page->player.position, 0.0);
}

TEST_F(TimelineUi, LoadingWaveformRepaintsEvery200Ms) {
    // With audio present the page loads a waveform, and the silent decoder keeps that load
    // unfinished for as long as the test needs.
    open(kDuration, silent_decoder(), true);
    pass();
    ASSERT_FALSE(page->player.waveform.done());
    EXPECT_EQ(next.within, Clock::duration(200ms));
    page->player.waveform.stop();
    // The load ends outside the fake clock, so the test waits in real time, for up to 200 * 10 ms
    // = 2 s, and does not assume that stop() takes effect at once.
    for (int i = 0; i < 200 && !page->player.waveform.done(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(page->player.waveform.done());
    pass();
    // With the waveform done and the player paused nothing is left to change, so an idle page must
    // not ask for another pass.
    EXPECT_FALSE(next.within.has_value());
}

TEST_F(TimelineUi, EveryTextHasItsGlyphs) {
    open();
    pass();
    for (const std::string_view text : {std::string_view("Видео"), std::string_view("Звук")}) {
        EXPECT_TRUE(driver.drawn().has_text(text)) << text;
    }
    // The font is looked up inside a frame. Finding a text in the drawing does not prove it is
    // readable, so each character is checked against the font itself.
    driver.frame([] {
        ImFont* f = font(Family::Regular, 13.0f);
        ASSERT_NE(f, nullptr);
        for (const std::string_view text :
             {std::string_view("Видео"), std::string_view("Звук"), kHintIdle, kHintSelected}) {
            const char* p = text.data();
            // A string_view carries its own length and need not end in a zero, so the loop is
            // bounded by the size.
            const char* end = p + text.size();
            while (p < end) {
                unsigned int c = 0;
                // The decoder returns how many bytes it used, two for a Cyrillic letter, and the
                // loop moves on by that many.
                p += ImTextCharFromUtf8(&c, p, end);
                // The lookup without fallback returns null for a missing glyph; the ordinary one
                // would return the substitute and hide the gap.
                EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                    << text << " U+" << std::hex << c;
            }
        }
    });
}

}  // namespace
}  // namespace kestrava::test
