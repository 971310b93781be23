// The player model against a fake clock: frames are fed into a run by hand, and
// the decoders it starts itself are /bin/true, which ends at once without a frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "player/player.h"
#include "support/scratch.h"
#include "theme/texture.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Checks how a player moves its media clock, picks frames, restarts decoding and pauses, without
// depending on real decoding speed. A test owns `now`, which the player reads through a callback,
// and pushes frames through a sender whose receiving end has become the player's run. Each call to
// `advance` then turns the current time and the queued frames into a tick: perhaps a frame to
// show, and perhaps a delay until the next pass. The sender doubles as a probe, since `send` gives
// false once the player has dropped that run. Textures go to a backend that logs its calls as
// text.
constexpr int kWidth = 64;
constexpr int kHeight = 36;
constexpr double kDuration = 20.0;

class RecordingBackend final : public TextureBackend {
   public:
    std::vector<std::string> calls;

    std::uintptr_t create(int w, int h, std::span<const std::uint8_t>) override {
        calls.push_back("create " + std::to_string(w) + "x" + std::to_string(h));
        // Each texture gets the same handle and the other calls ignore theirs, so the log gives
        // the order and size of calls but cannot tell two textures apart.
        return 7;
    }
    void update(std::uintptr_t, int w, int h, std::span<const std::uint8_t>) override {
        calls.push_back("update " + std::to_string(w) + "x" + std::to_string(h));
    }
    void destroy(std::uintptr_t) override { calls.push_back("destroy"); }
};

VideoFrame frame_at(double pts) {
    constexpr std::size_t size = std::size_t{kWidth} * kHeight * 4;
    // The buffer holds 64 × 36 × 4 = 9216 zeroed bytes. These tests tell frames apart by `pts`,
    // never by their pixels.
    VideoFrame frame{.pts = pts, .rgba = std::make_unique<std::uint8_t[]>(size), .size = size};
    return frame;
}

class PlayerModel : public testing::Test {
   protected:
    PlayerModel() { set_texture_backend(&backend); }
    ~PlayerModel() override { set_texture_backend(nullptr); }

    // A player of a 20 s file without sound whose decoders start but give nothing.
    Player make_player(std::filesystem::path ffmpeg = "/bin/true") {
        // The callback captures the fixture and reads `now` at each call, so advancing `now` moves
        // the time of players already built. Such a player must not outlive the fixture.
        return Player(std::move(ffmpeg), "/m/a b.mp4",
                      ProbeInfo{.duration = kDuration, .width = kWidth, .height = kHeight},
                      [this] { return now; });
    }

    // Gives the player a run fed by the returned sender.
    FrameSender feed(Player& player, bool playing) {
        auto [sender, receiver] = make_frame_channel();
        // The player has already started a run of its own for the first still; adopting this one
        // takes its place.
        player.adopt_run(Playback::from_channel(std::move(receiver)), playing);
        // `sender` is a structured binding, which a return statement does not move by itself, so
        // the move has to be spelled out.
        return std::move(sender);
    }

    // A playing run at `at` whose clock has started with its first frame.
    FrameSender play_from(Player& player, double at) {
        // The position is set before the run is adopted because the held clock stands at it, and
        // media time is counted from it once the first frame arrives.
        player.position = at;
        FrameSender sender = feed(player, true);
        EXPECT_TRUE(sender.send(frame_at(at)));
        // This pass takes the only queued frame and starts the clock at `now`. Callers therefore
        // begin with an empty channel and a media time of exactly `at`.
        const PlaybackTick tick = player.advance(now);
        EXPECT_TRUE(tick.frame.has_value());
        EXPECT_FALSE(player.clock_held());
        return sender;
    }

    PlaybackTick pass() { return player_.advance(now); }

    // Well away from the clock's zero, so a test can subtract seconds from it and still have a
    // positive time.
    Clock::time_point now = Clock::time_point{} + 1000h;
    RecordingBackend backend;
    // Declared after `now` because its initialiser builds a player that may read the time while it
    // is being constructed.
    Player player_ = make_player();
};

// Passes the real clock for up to 5 s until the player's run is gone.
bool wait_for_no_run(Player& player, const Clock::time_point& now) {
    // A real process ends in real time, so the wait is measured on the real clock while the player
    // keeps seeing the unchanged fake time.
    const auto deadline = Clock::now() + 5s;
    while (player.has_run()) {
        if (Clock::now() > deadline) return false;
        player.advance(now);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST_F(PlayerModel, StartsPausedAtZeroWithTheDecodeSizeAndAnAbsoluteFile) {
    const Player player("/bin/true", "rel/a.mp4",
                        ProbeInfo{.duration = kDuration, .width = 1366, .height = 768},
                        [this] { return now; });
    EXPECT_EQ(player.file, std::filesystem::current_path() / "rel/a.mp4");
    // The width is brought down to 1280. The height would be 768 × 1280 / 1366, about 719.6, and
    // comes out as the even number below it, 718.
    EXPECT_EQ(player.scale_w, 1280u);
    EXPECT_EQ(player.scale_h, 718u);
    EXPECT_FALSE(player.is_playing());
    EXPECT_TRUE(player.has_run());  // the first still
    EXPECT_EQ(player.last_resync, now);
    EXPECT_TRUE(player.waveform.done());
    EXPECT_EQ(player.texture(), nullptr);
}

TEST_F(PlayerModel, FramesAreDueAtHalfADecodedFrameIntervalAhead) {
    struct Case {
        double speed;
        double ahead;
        bool shown;
    };
    // The allowance is 0.5 × max(speed, 1) / 30 s: about 0.0167 at 1x and 0.0667 at 4x, which the
    // cases bracket. At 0.5x it does not shrink; half of it, 0.0083, would leave the frame 0.016 s
    // ahead waiting.
    for (const Case c : {Case{1.0, 0.01, true}, Case{1.0, 0.02, false}, Case{4.0, 0.066, true},
                         Case{4.0, 0.068, false}, Case{0.5, 0.016, true}}) {
        SCOPED_TRACE(testing::Message() << c.speed << "x, " << c.ahead << " s ahead");
        Player player = make_player();
        player.speed = c.speed;
        FrameSender sender = play_from(player, 10.0);
        now += 1s;
        const double t = player.current_time();
        EXPECT_DOUBLE_EQ(t, 10.0 + c.speed);
        ASSERT_TRUE(sender.send(frame_at(t + c.ahead)));
        const PlaybackTick tick = player.advance(now);
        EXPECT_EQ(tick.frame.has_value(), c.shown);
        // A frame that is too early has already left the channel, so it must be kept in `pending`
        // or it would be lost.
        EXPECT_EQ(player.playback->pending.has_value(), !c.shown);
        ASSERT_TRUE(tick.next_pass.has_value());
        if (!c.shown) {
            // The next pass comes when the pending frame falls due.
            const double due_in = (c.ahead - 0.5 * std::max(c.speed, 1.0) / 30.0) / c.speed;
            EXPECT_NEAR(std::chrono::duration<double>(*tick.next_pass).count(), due_in, 1e-6);
        } else {
            EXPECT_EQ(*tick.next_pass, 10ms);
        }
    }
}

TEST_F(PlayerModel, TheNewestDueFrameIsShownAndTheNextWaits) {
    FrameSender sender = play_from(player_, 3.0);
    now += 2s;
    // The clock stands at 3 + 2 = 5 s. The first three frames are due and collapse into one, so a
    // player that has fallen behind does not show each old frame in turn.
    for (double pts : {4.8, 4.9, 5.0, 5.5}) ASSERT_TRUE(sender.send(frame_at(pts)));
    PlaybackTick tick = pass();
    ASSERT_TRUE(tick.frame.has_value());
    EXPECT_DOUBLE_EQ(tick.frame->pts, 5.0);
    ASSERT_TRUE(player_.playback->pending.has_value());
    EXPECT_DOUBLE_EQ(player_.playback->pending->pts, 5.5);

    // Nothing new falls due until the clock gets there.
    now += 100ms;
    EXPECT_FALSE(pass().frame.has_value());
    // The clock reaches 5.5 s. The channel is empty, so the frame shown here can only come from
    // `pending`.
    now += 400ms;
    tick = pass();
    ASSERT_TRUE(tick.frame.has_value());
    EXPECT_DOUBLE_EQ(tick.frame->pts, 5.5);
    EXPECT_EQ(tick.next_pass, 10ms);
}

TEST_F(PlayerModel, PlayingIntoACutJumpsToItsEndWithANewRun) {
    player_.cuts = {{10.0, 15.0}};
    FrameSender sender = play_from(player_, 9.0);
    // The clock is at 9.999 s, just before the cut. One more millisecond reaches 10.0, and the
    // start of a cut already belongs to it.
    now += 999ms;
    EXPECT_FALSE(pass().frame.has_value());
    EXPECT_TRUE(sender.send(frame_at(9.999)));  // still the fed run
    now += 1ms;
    const PlaybackTick tick = pass();
    // The frame at 9.999 was queued and due, yet it is not shown: the jump takes the place of
    // showing a frame in this pass.
    EXPECT_FALSE(tick.frame.has_value());
    EXPECT_DOUBLE_EQ(player_.position, 15.0);
    EXPECT_TRUE(player_.is_playing());
    EXPECT_TRUE(player_.has_run());
    // The new run has given no frame yet, so the clock waits at 15 s and no media time is lost
    // while the decoder starts.
    EXPECT_TRUE(player_.clock_held());
    EXPECT_FALSE(sender.send(frame_at(10.0)));  // the fed run is gone
}

TEST_F(PlayerModel, PlaybackEndsPausedAtTheDuration) {
    struct Case {
        const char* name;
        std::vector<EditRange> cuts;
        double from;
        std::chrono::milliseconds played;
    };
    // A cut over the end of the file ends playback there instead of restarting
    // into the same cut on every pass.
    for (const Case& c :
         {Case{"end", {}, 19.0, 995ms}, Case{"cut over the end", {{18, 25}}, 17.0, 1000ms}}) {
        SCOPED_TRACE(c.name);
        Player player = make_player();
        player.cuts = c.cuts;
        FrameSender sender = play_from(player, c.from);
        now += c.played;
        const PlaybackTick tick = player.advance(now);
        EXPECT_FALSE(tick.frame.has_value());
        EXPECT_FALSE(tick.next_pass.has_value());
        EXPECT_FALSE(player.is_playing());
        EXPECT_FALSE(player.has_run());
        EXPECT_DOUBLE_EQ(player.position, kDuration);
        EXPECT_FALSE(sender.send(frame_at(19.5)));

        // Play from the end starts again at the beginning.
        player.toggle_playback();
        EXPECT_DOUBLE_EQ(player.position, 0.0);
        EXPECT_TRUE(player.is_playing());
    }
}

TEST_F(PlayerModel, ALateFrameRestartsTheRunAtMostOncePerSpacing) {
    struct Case {
        double speed;
        double late;
        std::chrono::milliseconds since_last;  // since the previous forced restart
        bool restarts;
    };
    // At 1x, 2.5 s late is enough and 1.9 s is not, with about 5 s between restarts. At 4x the
    // limit lies between 2.7 and 2.9 s, and the spacing is about 1 s. Each failing case misses
    // just one of the two conditions.
    for (const Case c : {Case{1.0, 2.5, 5001ms, true}, Case{1.0, 1.9, 5001ms, false},
                         Case{1.0, 2.5, 4999ms, false}, Case{4.0, 2.9, 1001ms, true},
                         Case{4.0, 2.7, 1001ms, false}, Case{4.0, 2.9, 999ms, false}}) {
        SCOPED_TRACE(testing::Message()
                     << c.speed << "x, " << c.late << " s late, " << c.since_last.count() << " ms");
        Player player = make_player();
        player.speed = c.speed;
        FrameSender sender = play_from(player, 10.0);
        now += 1s;
        // Set by hand after the run has started, so the spacing under test does not depend on what
        // construction or the start left there.
        player.last_resync = now - c.since_last;
        const Clock::time_point before = player.last_resync;
        const double t = player.current_time();
        ASSERT_TRUE(sender.send(frame_at(t - c.late)));
        const PlaybackTick tick = player.advance(now);
        ASSERT_TRUE(tick.frame.has_value());  // shown either way
        EXPECT_EQ(player.last_resync, c.restarts ? now : before);
        // While playing, `position` is the point the clock counts from, not the current time.
        // Without a restart it stays at 10; a restart moves it to the clock, 11 s at 1x or 14 s at
        // 4x.
        EXPECT_DOUBLE_EQ(player.position, c.restarts ? t : 10.0);
        EXPECT_EQ(player.clock_held(), c.restarts);
        EXPECT_EQ(sender.send(frame_at(t)), !c.restarts);
    }
}

TEST_F(PlayerModel, APausedRunThatEndsWithoutAFrameNearTheEndFallsBackOnce) {
    player_.position = 19.5;
    { FrameSender closed = feed(player_, false); }
    // The sender died with its scope, so the channel is closed and empty: the run has ended
    // without a frame, 0.5 s before the end of the file.
    const PlaybackTick tick = pass();
    EXPECT_FALSE(tick.frame.has_value());
    EXPECT_EQ(player_.step, 2);  // requested, and used by the restart
    EXPECT_TRUE(player_.has_run());
    // A paused player waiting for its still is polled every 30 ms, against 10 ms while playing.
    EXPECT_EQ(tick.next_pass, 30ms);
    EXPECT_DOUBLE_EQ(player_.position, 19.5);

    // The fallback run gives nothing either: no further restart.
    ASSERT_TRUE(wait_for_no_run(player_, now));
    EXPECT_EQ(player_.step, 2);
    // With no run left and the clock stopped there is nothing to wait for, so no further pass is
    // asked for.
    EXPECT_FALSE(pass().next_pass.has_value());
    EXPECT_FALSE(player_.has_run());

    // Far from the end there is no fallback at all.
    player_.position = 10.0;
    // Cleared so that the fallback used above cannot be the reason why none happens here.
    player_.step = 0;
    { FrameSender closed = feed(player_, false); }
    pass();
    EXPECT_EQ(player_.step, 0);
    EXPECT_FALSE(player_.has_run());
}

TEST_F(PlayerModel, APausedRunShowsItsOneFrameAndIsDiscarded) {
    FrameSender sender = feed(player_, false);
    EXPECT_EQ(pass().next_pass, 30ms);  // still waiting for the still
    ASSERT_TRUE(sender.send(frame_at(0.0)));
    PlaybackTick tick = pass();
    ASSERT_TRUE(tick.frame.has_value());
    EXPECT_FALSE(player_.has_run());
    EXPECT_FALSE(tick.next_pass.has_value());

    // `advance` only hands the frame over. The texture comes into being when the caller passes
    // that frame to `show_frame`.
    EXPECT_EQ(player_.texture(), nullptr);
    player_.show_frame(std::move(*tick.frame));
    ASSERT_NE(player_.texture(), nullptr);
    EXPECT_EQ(player_.texture()->width(), kWidth);
    EXPECT_EQ(player_.texture()->height(), kHeight);
    player_.show_frame(frame_at(0.5));
    // The second frame has the same size, so the existing texture is updated in place instead of
    // being made again.
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"create 64x36", "update 64x36"}));
}

TEST_F(PlayerModel, AHeldClockStartsOnTheFirstFrameOnCloseOrAfterThreeSeconds) {
    enum class Start { FirstFrame, Close, ThreeSeconds };
    for (const Start how : {Start::FirstFrame, Start::Close, Start::ThreeSeconds}) {
        SCOPED_TRACE(static_cast<int>(how));
        Player player = make_player();
        player.position = 5.0;
        // Optional, so that one of the cases can destroy the sender, and with it close the
        // channel, in the middle of the test.
        std::optional<FrameSender> sender = feed(player, true);
        EXPECT_TRUE(player.is_playing());
        // One millisecond short of the three seconds: the player counts as playing, but its media
        // time has not moved.
        now += 2999ms;
        EXPECT_EQ(player.advance(now).next_pass, 10ms);
        EXPECT_TRUE(player.clock_held());
        EXPECT_DOUBLE_EQ(player.current_time(), 5.0);
        EXPECT_FALSE(player.playback->clock_started());

        if (how == Start::FirstFrame) {
            ASSERT_TRUE(sender->send(frame_at(5.0)));
        }
        if (how == Start::Close) sender.reset();
        now += 1ms;
        const PlaybackTick tick = player.advance(now);
        EXPECT_EQ(tick.frame.has_value(), how == Start::FirstFrame);
        if (tick.frame) {
            EXPECT_DOUBLE_EQ(tick.frame->pts, 5.0);
        }
        EXPECT_FALSE(player.clock_held());
        // The clock counts from the pass that released it, not from when the run was adopted. One
        // second later the time is therefore 6 s, with the three seconds of waiting left out.
        EXPECT_EQ(player.playing_since, now);
        EXPECT_TRUE(player.playback->clock_started());
        now += 1s;
        EXPECT_DOUBLE_EQ(player.current_time(), 6.0);
    }
}

TEST_F(PlayerModel, EditsWhilePlayingOrHeldFreezeAtTheClock) {
    // 3 s into playing at 2x: 6 s further on, and playing on from there.
    player_.speed = 2.0;
    FrameSender sender = play_from(player_, 2.0);
    now += 3s;
    // The range does not touch the current position, and still the run is replaced: an edit
    // freezes the position at the clock, 2 + 3 × 2 = 8 s, and starts decoding again from there.
    player_.add_range(false, 15.0, 16.0);
    EXPECT_DOUBLE_EQ(player_.position, 8.0);
    EXPECT_TRUE(player_.is_playing());
    EXPECT_TRUE(player_.clock_held());
    EXPECT_FALSE(sender.send(frame_at(8.0)));

    // Held, the clock stays at the position however long it waits.
    now += 2s;
    player_.add_range(true, 12.0, 13.0);
    EXPECT_DOUBLE_EQ(player_.position, 8.0);
    // The wait of 2 s at 2x would have added 4 s if held time counted. The position must be
    // settled before the new speed applies, or past time would be scaled by it.
    player_.set_speed(4.0);
    EXPECT_DOUBLE_EQ(player_.position, 8.0);
    EXPECT_DOUBLE_EQ(player_.speed, 4.0);
    EXPECT_TRUE(player_.is_playing());
}

TEST_F(PlayerModel, ACutOverThePausedPositionMovesItToTheCutsEnd) {
    struct Case {
        double start, end, expected;
    };
    // The first cut covers 5 s and moves the position to 8. The second ends past the file, so it
    // stops at 20. The third begins after 5 and moves nothing.
    for (const Case c : {Case{4.0, 8.0, 8.0}, Case{4.0, 30.0, kDuration}, Case{6.0, 8.0, 5.0}}) {
        Player player = make_player();
        player.position = 5.0;
        player.add_range(true, c.start, c.end);
        EXPECT_DOUBLE_EQ(player.position, c.expected) << c.start << "-" << c.end;
        EXPECT_FALSE(player.is_playing());
        EXPECT_TRUE(player.has_run());  // the still at the new position
    }
}

TEST_F(PlayerModel, UndoRestoresTheListsAndAnEmptyStackLeavesTheRunAlone) {
    FrameSender sender = play_from(player_, 1.0);
    // Nothing has been edited yet, so this must return without touching the run; restarting it
    // would hold the clock and interrupt playback.
    player_.undo();
    EXPECT_TRUE(sender.send(frame_at(1.0)));  // the same run goes on
    EXPECT_FALSE(player_.clock_held());

    // True adds to the cuts and false to the mutes. The two lists are separate, so the overlapping
    // mute from 11 to 15 leaves the cut as it is.
    player_.add_range(true, 10.0, 12.0);
    player_.add_range(false, 11.0, 15.0);
    player_.add_range(true, 10.5, 11.0);  // inside: unchanged, still a step
    EXPECT_EQ(player_.cuts, (std::vector<EditRange>{{10.0, 12.0}}));
    EXPECT_EQ(player_.undo_stack.size(), 3u);
    // Takes back the step that changed nothing, so the cut is still there. The next two undo the
    // mute and then the first cut.
    player_.undo();
    EXPECT_EQ(player_.cuts, (std::vector<EditRange>{{10.0, 12.0}}));
    player_.undo();
    player_.undo();
    EXPECT_TRUE(player_.cuts.empty());
    EXPECT_TRUE(player_.mutes.empty());
    EXPECT_TRUE(player_.undo_stack.empty());
}

TEST_F(PlayerModel, PausingAddsTheElapsedMediaTimeCappedAtTheDuration) {
    struct Case {
        double from, expected;
    };
    // Two seconds at 1.5x are 3 s of media: 5 becomes 8, while 18 would become 21 and is held to
    // 20.
    for (const Case c : {Case{5.0, 8.0}, Case{18.0, kDuration}}) {
        Player player = make_player();
        player.speed = 1.5;
        FrameSender sender = play_from(player, c.from);
        now += 2s;
        player.toggle_playback();
        EXPECT_DOUBLE_EQ(player.position, c.expected);
        EXPECT_FALSE(player.is_playing());
        EXPECT_FALSE(player.has_run());  // the last frame stays; no new still
        EXPECT_FALSE(sender.send(frame_at(c.expected)));
    }
}

TEST_F(PlayerModel, ReleasingTheFileWhilePlayingPausesAtTheClock) {
    FrameSender sender = play_from(player_, 2.0);
    now += 1500ms;
    player_.release_file();
    EXPECT_DOUBLE_EQ(player_.position, 3.5);
    EXPECT_FALSE(player_.is_playing());
    EXPECT_FALSE(player_.has_run());
    EXPECT_TRUE(player_.waveform.done());
    EXPECT_FALSE(sender.send(frame_at(3.5)));
    // Time passing after the release must not count, which shows that the clock was really stopped
    // and not just read once.
    now += 1s;
    EXPECT_DOUBLE_EQ(player_.current_time(), 3.5);
}

TEST_F(PlayerModel, ADecoderThatDoesNotStartLeavesNoRunAndTheClockGoesOn) {
    const test::ScratchDir scratch;
    Player player = make_player(scratch.path());  // a folder is no program
    EXPECT_FALSE(player.has_run());
    // Play cannot start without a decoder, so the player stays paused instead of running a clock
    // with no picture.
    player.toggle_playback();
    EXPECT_FALSE(player.is_playing());

    // A fed run needs no program, so this player can be brought into playing even though its own
    // decoders fail.
    FrameSender sender = play_from(player, 2.0);
    now += 2s;
    // The seek drops the fed run and cannot start another. Playing goes on, and the clock runs at
    // once from 10 s: held, it would wait for a frame that no run can deliver.
    player.seek(10.0);
    EXPECT_FALSE(player.has_run());
    EXPECT_TRUE(player.is_playing());
    EXPECT_DOUBLE_EQ(player.current_time(), 10.0);
    now += 1s;
    player.advance(now);
    EXPECT_DOUBLE_EQ(player.current_time(), 11.0);
}

TEST_F(PlayerModel, SeeksAreClampedToTheFile) {
    for (const auto& [to, expected] : std::vector<std::pair<double, double>>{
             {-3.0, 0.0}, {7.25, 7.25}, {25.0, kDuration}, {std::nan(""), 0.0}}) {
        player_.step = 1;
        player_.seek(to);
        EXPECT_DOUBLE_EQ(player_.position, expected) << to;
        EXPECT_FALSE(player_.is_playing());
    }
}

TEST_F(PlayerModel, AMovedPlayerKeepsItsRunAndTexture) {
    FrameSender sender = play_from(player_, 1.0);
    player_.show_frame(frame_at(1.0));
    Player moved(std::move(player_));
    EXPECT_TRUE(moved.has_run());
    EXPECT_TRUE(moved.is_playing());
    ASSERT_NE(moved.texture(), nullptr);
    EXPECT_TRUE(sender.send(frame_at(1.1)));
    // `player_` was emptied by the move above and is filled again here. Neither move may end the
    // run or touch the texture, so the sender still works and the log still holds one entry.
    player_ = std::move(moved);
    EXPECT_TRUE(sender.send(frame_at(1.2)));
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"create 64x36"}));
    // Replacing the player ends its run and frees its texture. Just one `destroy` may appear: the
    // player it was moved out of no longer owns the handle.
    player_ = make_player();
    EXPECT_FALSE(sender.send(frame_at(1.3)));
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"create 64x36", "destroy"}));
}

}  // namespace
}  // namespace kestrava
