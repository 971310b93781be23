/*
 * Checks how much of the replay buffer is filled, whether a stopped buffer is still worth saving,
 * and when the engine counts as active or busy. The two table tests pass fixed times straight to
 * the calculations. The fixture tests then put sessions into an Engine whose clock reads a
 * variable of the fixture, and ask the same questions through the engine's queries.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "engine/buffer_math.h"
#include "engine/engine.h"
#include "engine/engine_queries.h"

namespace kestrava {
namespace {

constexpr FileTime kSecond = kFileTimeTicksPerSecond;
// Whole ticks, so the sub-second offsets below stay exact.
constexpr FileTime kMs = kSecond / 1000;
// 2025-01-01 00:00:00 UTC.
constexpr FileTime kNow = (1'735'689'600 + kUnixEpochInFileTimeSeconds) * kSecond;

// The expected fill runs from the later of start and last_save up to now, and is kept between 0
// and buffer_secs. A start 100 s ago with a save 10 s ago gives 10; a start 30 s ago with a mark
// 90 s ago gives 30.
struct FillCase {
    const char* name;
    FileTime start;
    FileTime last_save;
    std::uint32_t buffer_secs;
    double seconds;
};

TEST(BufferFill, Table) {
    const FillCase cases[] = {
        {"just started", kNow - 100 * kMs, kNow - 100 * kMs, 120, 0.1},
        {"started this instant", kNow, kNow, 120, 0.0},
        {"one tick", kNow - 1, kNow - 1, 120, 1e-7},
        {"after a save the fill restarts from its mark", kNow - 100 * kSecond, kNow - 10 * kSecond,
         120, 10.0},
        {"a mark before the start counts from the start", kNow - 30 * kSecond, kNow - 90 * kSecond,
         120, 30.0},
        {"capped at the buffer length", kNow - 500 * kSecond, kNow - 500 * kSecond, 120, 120.0},
        {"capped exactly", kNow - 120 * kSecond, kNow - 120 * kSecond, 120, 120.0},
        {"mark 0.4 s ahead gives 0", kNow - 60 * kSecond, kNow + 400 * kMs, 120, 0.0},
        {"start in the future gives 0", kNow + kSecond, kNow + kSecond, 120, 0.0},
        {"zero-length buffer", kNow - 60 * kSecond, kNow - 60 * kSecond, 0, 0.0},
    };
    for (const auto& c : cases) {
        const BufferFill fill = buffer_fill_at(c.start, c.last_save, c.buffer_secs, kNow);
        // The tolerance is finer than one tick of 1e-7 s, so the one-tick row cannot pass with a
        // fill of 0.
        EXPECT_NEAR(fill.seconds, c.seconds, 1e-9) << c.name;
        // The tolerance above would let a tiny negative value through; this does not.
        EXPECT_GE(fill.seconds, 0.0) << c.name;
        EXPECT_EQ(fill.buffer_secs, c.buffer_secs) << c.name;
    }
}

// Saveable needs at least one second of unsaved material and a window of at least one second. A
// gap of 990 ms is too short and 1 s is enough; with a 300 s gap, a window of 0 fails and a window
// of 1 passes.
struct SaveableCase {
    const char* name;
    FileTime stopped_at;
    FileTime last_save;
    std::uint32_t buffer_secs;
    bool saveable;
};

TEST(StoppedBufferSaveable, Table) {
    const FileTime stop = kNow;
    const SaveableCase cases[] = {
        {"never saved", stop, stop - 300 * kSecond, 120, true},
        {"saved to the stop", stop, stop, 120, false},
        {"0.99 s after the last save", stop, stop - 990 * kMs, 120, false},
        {"1 s after the last save", stop, stop - kSecond, 120, true},
        {"last-save mark after the stop", stop, stop + 400 * kMs, 120, false},
        {"window shorter than 1 s", stop, stop - 300 * kSecond, 0, false},
        {"window of exactly 1 s", stop, stop - 300 * kSecond, 1, true},
        {"mark inside the window", stop, stop - 5 * kSecond, 120, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stopped_ring_saveable(c.stopped_at, c.last_save, c.buffer_secs), c.saveable)
            << c.name;
    }
}

// The engine reads the live capture and the stopped ring with its own clock.
class EngineBuffer : public ::testing::Test {
   protected:
    EngineBuffer() {
        EngineClocks clocks;
        // Reads now_ at the time of the call, so a test moves the engine's time just by changing
        // the member.
        clocks.wall = [this] { return now_.load(); };
        engine_ = std::make_shared<Engine>("/nonexistent/config.json", std::nullopt,
                                           LoadedSettings{}, clocks);
    }
    // Declared before engine_, so it is destroyed after the fixture's pointer to the engine, whose
    // clock refers to it.
    std::atomic<FileTime> now_{kNow};
    std::shared_ptr<Engine> engine_;
};

TEST_F(EngineBuffer, FillFollowsTheLiveCapture) {
    // No capture gives no value at all, which callers can tell apart from a fill of 0.
    EXPECT_EQ(buffer_fill(*engine_), std::nullopt);
    EXPECT_EQ(running_settings(*engine_), std::nullopt);

    CaptureSession session;
    session.settings.buffer_secs = 30;
    session.settings.codec = "libx264";
    session.start = kNow - 10 * kSecond;
    session.last_save = session.start;
    engine_->capture.set(session);

    EXPECT_EQ(buffer_fill(*engine_), (BufferFill{10.0, 30}));
    // 10 s plus 25 s would be 35, but the buffer holds 30.
    now_ += 25 * kSecond;
    EXPECT_EQ(buffer_fill(*engine_), (BufferFill{30.0, 30}));
    // Edits the session inside the engine, not the local copy. What lock() returns lasts only to
    // the end of this statement, so it is gone before the next query runs. The mark is 0.4 s ahead
    // of now, which must give 0 and not a negative fill.
    engine_->capture.lock()->value().last_save = now_ + 400 * kMs;
    EXPECT_EQ(buffer_fill(*engine_), (BufferFill{0.0, 30}));
    EXPECT_EQ(running_settings(*engine_), session.settings);

    engine_->capture.set(std::nullopt);
    EXPECT_EQ(buffer_fill(*engine_), std::nullopt);
}

TEST_F(EngineBuffer, ActiveWhileCapturingOrWaitingForTheGame) {
    const struct {
        bool capture;
        const char* waiting_for;
        bool active;
    } cases[] = {
        {false, "", false},
        {true, "", true},
        {false, "game.exe", true},
        {true, "game.exe", true},
    };
    // Both values are set on every pass because the rows share one engine; otherwise a row would
    // inherit state from the one before.
    for (const auto& c : cases) {
        engine_->capture.set(c.capture ? std::optional<CaptureSession>(CaptureSession{})
                                       : std::nullopt);
        engine_->waiting_for.set(c.waiting_for);
        EXPECT_EQ(engine_active(*engine_), c.active) << c.capture << " '" << c.waiting_for << "'";
    }
}

TEST_F(EngineBuffer, SaveableFollowsTheStoppedRing) {
    EXPECT_FALSE(stopped_buffer_saveable(*engine_));
    StoppedBuffer stopped;
    stopped.settings.buffer_secs = 120;
    stopped.start = kNow - 60 * kSecond;
    stopped.last_save = stopped.start;
    stopped.stopped_at = kNow;
    engine_->stopped_buffer.set(stopped);
    // The 60 s between the mark and the stop are unsaved and lie within the 120 s window.
    EXPECT_TRUE(stopped_buffer_saveable(*engine_));
    // Moving the mark to the stop leaves nothing unsaved.
    engine_->stopped_buffer.lock()->value().last_save = kNow;
    EXPECT_FALSE(stopped_buffer_saveable(*engine_));
}

TEST_F(EngineBuffer, BusyWhileSavingOrRecording) {
    EXPECT_FALSE(is_busy(*engine_));
    // A counter rather than a flag, so overlapping saves can each add and remove one.
    engine_->saves_in_flight += 1;
    EXPECT_TRUE(is_busy(*engine_));
    engine_->saves_in_flight -= 1;
    EXPECT_FALSE(is_busy(*engine_));

    engine_->recording.set(RecordingHandle{std::nullopt, kNow});
    EXPECT_TRUE(is_busy(*engine_));
    clear_recording(*engine_);
    EXPECT_FALSE(is_busy(*engine_));
    // clear_recording has to empty the slot itself, not merely make is_busy answer false.
    EXPECT_FALSE(engine_->recording.lock()->has_value());
}

}  // namespace
}  // namespace kestrava
