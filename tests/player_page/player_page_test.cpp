// The player page in the frame driver, with a real Player on an injected clock:
// frames are fed into its run by hand, the decoders it starts itself are
// /bin/true (they end at once without a frame), and exports run a small
// stand-in FFmpeg from a private folder.
#include "player/player_page.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "player/export_state.h"
#include "player/master_volume.h"
#include "support/scratch.h"
#include "theme/buttons.h"
#include "theme/palette.h"
#include "theme/texture.h"
#include "ui/frame_driver.h"

namespace kestrava::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = PlayerAction::Kind;

constexpr double kDuration = 20.0;

// Uploads of the picture, each with the first byte of its pixels.
class RecordingBackend final : public TextureBackend {
   public:
    // Both a new texture and an update of an existing one add an entry, so a test can count shown
    // pictures without knowing which way they took. frame_at() fills a frame with one value, so
    // the first byte tells which frame it was.
    std::vector<std::uint8_t> uploads;
    int destroyed = 0;

    std::uintptr_t create(int, int, std::span<const std::uint8_t> rgba) override {
        uploads.push_back(rgba.empty() ? 0 : rgba[0]);
        // A fixed handle that is not zero; the tests never need to tell two textures apart.
        return 7;
    }
    void update(std::uintptr_t, int, int, std::span<const std::uint8_t> rgba) override {
        uploads.push_back(rgba.empty() ? 0 : rgba[0]);
    }
    void destroy(std::uintptr_t) override { ++destroyed; }
};

// Resets the process-wide values the page writes.
struct ProcessValues {
    // Reset at both ends: a test starts from known values whatever ran before it in the process,
    // and leaves none of its own behind.
    ProcessValues() { reset(); }
    ~ProcessValues() { reset(); }
    static void reset() {
        master_volume.store(1.0f);
        master_muted.store(false);
        toolbar_compact_level.store(0);
    }
};

PlayerPageInput titled(std::string title) {
    PlayerPageInput input;
    input.title = std::move(title);
    return input;
}

// A test moves `now`, feeds frames through a sender, calls pass() and then reads the player, the
// page, the recorded uploads and the action and next pass the page gave. Two clocks are at work:
// the page and its player follow `now`, while decoder processes and exports need real time, which
// pass_until() grants them.
class PageScene : public testing::Test {
   protected:
    explicit PageScene(ProbeInfo probe = {.duration = kDuration, .width = 64, .height = 36},
                       FrameDriver::Options options = {})
        : driver(options) {
        // The backend goes in before the page exists, so that the page's pictures are recorded
        // from the first one.
        set_texture_backend(&backend);
        page.emplace(Player("/bin/true", scratch / "Replays/2025-03/replay_2025-03-12_14-05-33.mp4",
                            probe, [this] { return now; }));
    }
    // The page goes first, while the backend is still installed to take back its texture. Left to
    // member destruction, it would outlive the reset of the backend pointer.
    ~PageScene() override {
        page.reset();
        set_texture_backend(nullptr);
    }

    Player& player() { return page->player; }

    void draw() {
        // Both outputs describe one pass only. A test that drives several passes at once has to
        // collect actions inside its draw function.
        next = NextPass{};
        action = player_page(*page, input, now, next);
    }
    std::function<void()> drawer() {
        return [this] { draw(); };
    }
    void pass() { driver.frame(drawer()); }

    // Passes on the real clock until the condition holds; false after `limit`.
    bool pass_until(const std::function<bool()>& done, Clock::duration limit = 20s) {
        // The limit runs on the real clock because `now` stands still here. The condition is
        // tested before the first pass, so one that already holds draws nothing.
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > deadline) return false;
            pass();
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // Lets the paused still run of the /bin/true decoder end.
    void settle() {
        // A failed ASSERT leaves this helper, not the test that called it. The wait matters
        // because a decoder the page started itself would otherwise still be around when a test
        // checks for a run.
        ASSERT_TRUE(pass_until([this] { return !player().has_run(); }, 5s));
    }

    VideoFrame frame_at(double pts, std::uint8_t fill = 200) {
        // Four bytes a pixel at the player's scaled size; the first factor is widened so that the
        // product is computed in size_t.
        const std::size_t size = std::size_t{player().scale_w} * player().scale_h * 4;
        VideoFrame frame{.pts = pts, .rgba = std::make_unique<std::uint8_t[]>(size), .size = size};
        std::fill_n(frame.rgba.get(), size, fill);
        return frame;
    }
    // Gives the player a run fed by the returned sender.
    FrameSender feed(bool playing) {
        auto [sender, receiver] = make_frame_channel();
        // The adopted run takes the place of the one the player had. The channel stays open as
        // long as the sender lives, so a test keeps the sender for as long as the run must go on.
        player().adopt_run(Playback::from_channel(std::move(receiver)), playing);
        // The move is needed: a structured binding is not moved implicitly on return.
        return std::move(sender);
    }
    // Playing from `at`, its first frame shown and the clock started.
    FrameSender play_from(double at) {
        // The position is set before the run is adopted and the frame carries the same time, so
        // the frame is due at once. The clock is held until that first picture shows; hence the
        // check that it has let go.
        player().position = at;
        FrameSender sender = feed(true);
        EXPECT_TRUE(sender.send(frame_at(at, 1)));
        pass();
        EXPECT_FALSE(player().clock_held());
        return sender;
    }

    // Keys held down together for one pass, then released for one.
    void keys(std::initializer_list<int> codes, int mods = 0) {
        ImGui::SetCurrentContext(driver.context());
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = (mods & GLFW_MOD_CONTROL) != 0;
        for (int code : codes) io.KeysDown[code] = true;
        // The key goes down in this pass and up in the last one, so the next call counts as a new
        // press. `action` then holds the result of the released pass, and tests after keys() read
        // the page's state instead.
        pass();
        for (int code : codes) io.KeysDown[code] = false;
        io.KeyCtrl = false;
        pass();
    }

    // Declared first, so it is destroyed last and the reset also covers what the page writes on
    // its way out.
    ProcessValues values;
    ScratchDir scratch;
    Clock::time_point now = Clock::time_point{} + 1000h;
    RecordingBackend backend;
    FrameDriver driver;
    // Optional, so that the page can be built after the backend is installed and destroyed before
    // it is removed.
    std::optional<PlayerPage> page;
    PlayerPageInput input = titled("Повтор");
    PlayerAction action;
    NextPass next;
};

using PlayerPageUi = PageScene;

TEST_F(PlayerPageUi, FramesAreShownWhenDueAndTheNewestDueOneWins) {
    struct Case {
        double speed;
        double ahead;
        bool shown;
    };
    // The limit lies where a sixtieth of a second of real time would put it: 1/60 is 0.0167 s of
    // the file at 1x, between 0.01 and 0.02, and 4/60 is 0.0667 s at 4x, between 0.066 and 0.068.
    for (const Case c : {Case{1.0, 0.01, true}, Case{1.0, 0.02, false}, Case{4.0, 0.066, true},
                         Case{4.0, 0.068, false}}) {
        SCOPED_TRACE(testing::Message() << c.speed << "x, " << c.ahead << " s ahead");
        player().speed = c.speed;
        FrameSender sender = play_from(10.0);
        const std::size_t before = backend.uploads.size();
        now += 1s;
        // One second of clock is `speed` seconds of the file, so t is 11 at 1x and 14 at 4x.
        const double t = player().current_time();
        ASSERT_TRUE(sender.send(frame_at(t + c.ahead, 2)));
        pass();
        EXPECT_EQ(backend.uploads.size(), before + (c.shown ? 1 : 0));
        // A frame that came too early is kept in the run until its time, not dropped.
        EXPECT_EQ(player().playback->pending.has_value(), !c.shown);
        ASSERT_TRUE(next.within.has_value());
        EXPECT_LT(*next.within, 20ms);
    }

    // Three due frames and one not yet due: one upload, of the third.
    player().speed = 1.0;
    FrameSender sender = play_from(10.0);
    now += 1s;
    const std::size_t before = backend.uploads.size();
    ASSERT_TRUE(sender.send(frame_at(10.90, 11)));
    ASSERT_TRUE(sender.send(frame_at(10.95, 12)));
    ASSERT_TRUE(sender.send(frame_at(11.00, 13)));
    ASSERT_TRUE(sender.send(frame_at(11.50, 14)));
    pass();
    ASSERT_EQ(backend.uploads.size(), before + 1);
    // 13 is the fill of the frame at 11.00, exactly the current time. The frames marked 11 and 12
    // were due as well but are passed over without an upload.
    EXPECT_EQ(backend.uploads.back(), 13);
    ASSERT_TRUE(player().playback->pending.has_value());
    EXPECT_DOUBLE_EQ(player().playback->pending->pts, 11.5);
}

TEST_F(PlayerPageUi, PlayingIntoACutJumpsToItsEnd) {
    player().add_range(true, 10.0, 15.0);
    FrameSender sender = play_from(9.9);
    // Two steps of 50 ms reach 9.95, still before the cut, and then 10.00, its first moment.
    now += 50ms;
    pass();
    // The position stays where the run began while the clock advances; current_time() is what
    // moves.
    EXPECT_NEAR(player().position, 9.9, 1e-9);  // 9.95: not yet
    now += 50ms;
    pass();
    EXPECT_DOUBLE_EQ(player().position, 15.0);
    EXPECT_TRUE(player().is_playing());
    EXPECT_TRUE(player().has_run());  // decoding restarted at the cut's end
}

TEST_F(PlayerPageUi, ALaggingRunRestartsAtTheClockButNotTooOften) {
    struct Case {
        double speed;
        double behind;  // just past the limit
        Clock::duration spacing;
        Clock::duration played;
    };
    for (const Case c : {Case{1.0, 2.5, 5s, 3s}, Case{4.0, 2.9, 1s, 500ms}}) {
        SCOPED_TRACE(testing::Message() << c.speed << "x");
        // Takes the clock well past the restart of the case before, so the spacing rule cannot
        // hold back this one.
        now += 10s;
        player().speed = c.speed;
        FrameSender sender = play_from(5.0);
        now += c.played;
        // At 1x, 3 s of playing from 5.0 give t = 8.0 and a frame at 5.5; at 4x, half a second
        // gives t = 7.0 and a frame at 4.1. The restart goes to t, not to the late frame.
        const double t = player().current_time();
        ASSERT_TRUE(sender.send(frame_at(t - c.behind)));
        pass();
        EXPECT_EQ(player().last_resync, now);
        EXPECT_NEAR(player().position, t, 1e-9);

        // Again late, within the spacing: no second restart.
        const Clock::time_point restarted = now;
        // The restart left a /bin/true decoder in place, so a run fed by hand replaces it at the
        // same position.
        sender = play_from(player().position);
        // Half the spacing after the restart the frame is just as late as before, yet the restart
        // time must not change. Without this rule a slow decoder would be restarted again and
        // again before it could catch up.
        now += c.spacing / 2;
        ASSERT_TRUE(sender.send(frame_at(player().current_time() - c.behind)));
        pass();
        EXPECT_EQ(player().last_resync, restarted);

        // Now one and a half spacings have passed since the restart, so the same lag leads to a
        // new one.
        now += c.spacing;
        ASSERT_TRUE(sender.send(frame_at(player().current_time() - c.behind)));
        pass();
        EXPECT_EQ(player().last_resync, now);
    }
}

TEST_F(PlayerPageUi, TheEndOfTheFileKeepsTheLastFrameAndSpacePlaysFromTheStart) {
    FrameSender sender = play_from(19.9);
    const std::size_t shown = backend.uploads.size();
    now += 200ms;
    pass();
    // 19.9 s plus 200 ms would be 20.1, so the position is held at the file's length.
    EXPECT_DOUBLE_EQ(player().position, kDuration);
    EXPECT_FALSE(player().is_playing());
    EXPECT_FALSE(player().has_run());
    // The run is gone but its picture stays: nothing new is uploaded and no texture is destroyed.
    EXPECT_EQ(backend.uploads.size(), shown);
    EXPECT_EQ(backend.destroyed, 0);
    EXPECT_NE(player().texture(), nullptr);

    keys({GLFW_KEY_SPACE});
    EXPECT_TRUE(player().is_playing());
    EXPECT_DOUBLE_EQ(player().position, 0.0);
}

TEST_F(PlayerPageUi, APausedRunWithoutAFrameAtTheEndFallsBackOnce) {
    settle();
    player().position = kDuration;
    { FrameSender closed = feed(false); }  // the run ends without a frame
    pass();
    // The value that marks the fallback as done. It must survive the second empty run, or a file
    // that gives no picture near its end would keep the page starting decoders.
    const std::uint8_t fallback = player().step;
    EXPECT_NE(fallback, 0);
    EXPECT_TRUE(player().has_run());  // decoding from a second earlier
    ASSERT_TRUE(next.within.has_value());
    EXPECT_EQ(*next.within, 30ms);

    settle();  // that run gives nothing either: no second fallback
    pass();
    EXPECT_EQ(player().step, fallback);
    EXPECT_FALSE(player().has_run());
}

TEST_F(PlayerPageUi, AClickOnThePicturePlaysAndPauses) {
    settle();
    driver.click("video", drawer());
    EXPECT_TRUE(player().is_playing());
    EXPECT_EQ(driver.cursor(), ImGuiMouseCursor_Hand);
    driver.click("video", drawer());
    EXPECT_FALSE(player().is_playing());
}

TEST_F(PlayerPageUi, KeysDoNothingWhileTypingUnderAnOverlayOrDuringAScrub) {
    settle();
    player().position = 10.0;
    struct Case {
        const char* name;
        // set_up runs once, outside a pass; before_page runs inside each pass, ahead of the page,
        // where ImGui widgets may be drawn.
        std::function<void()> set_up;
        std::function<void()> before_page;
    };
    bool focus = false;
    char title[64] = "";
    const Case cases[] = {
        {"title field active", [&] { focus = true; },
         [&] {
             // Asked for once: the field keeps the focus afterwards as long as it is drawn in each
             // pass.
             if (focus) ImGui::SetKeyboardFocusHere();
             focus = false;
             ImGui::InputText("##title", title, sizeof title);
         }},
        {"overlay open", [&] { input.overlay_open = true; }, [] {}},
        {"scrub", [&] { page->scrub = ScrubState{.target = 10.0, .last_target = 10.0}; }, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set_up();
        bool toggled = false;
        const auto draw_all = [&] {
            c.before_page();
            draw();
            toggled = toggled || action.kind == Kind::ToggleFullWindow;
            // The page can end the scrub in a pass, as no mouse button is held. It is put back, so
            // that each key meets a scrub in progress.
            if (c.name == std::string_view("scrub") && !page->scrub) {
                page->scrub = ScrubState{.target = 10.0, .last_target = 10.0};
            }
        };
        // Gives the text field the passes it needs to become active before the first key.
        driver.frames(3, draw_all);
        const double position = player().position;
        // In the middle of the range, so a volume key that got through would show and not be
        // swallowed by a limit.
        master_volume.store(0.5f);
        for (int key : {GLFW_KEY_SPACE, GLFW_KEY_RIGHT, GLFW_KEY_UP, GLFW_KEY_F}) {
            driver.key(key, draw_all);
        }
        EXPECT_FALSE(toggled);
        EXPECT_FALSE(player().is_playing());
        EXPECT_DOUBLE_EQ(player().position, position);
        EXPECT_FLOAT_EQ(master_volume.load(), 0.5f);
        input.overlay_open = false;
        page->scrub.reset();
    }
}

TEST_F(PlayerPageUi, ArrowsSeekAndSetTheVolume) {
    settle();
    player().position = 10.0;
    keys({GLFW_KEY_LEFT, GLFW_KEY_RIGHT});
    EXPECT_DOUBLE_EQ(player().position, 15.0);  // both in one pass: forward
    keys({GLFW_KEY_LEFT});
    EXPECT_DOUBLE_EQ(player().position, 10.0);
    player().position = 18.0;
    keys({GLFW_KEY_RIGHT});
    // An arrow moves by 5 s, so 18 + 5 = 23 is cut to the file's 20; below, 2 - 5 = -3 is raised
    // to 0.
    EXPECT_DOUBLE_EQ(player().position, kDuration);
    player().position = 2.0;
    keys({GLFW_KEY_LEFT});
    EXPECT_DOUBLE_EQ(player().position, 0.0);

    master_volume.store(0.95f);
    master_muted.store(true);
    keys({GLFW_KEY_UP});
    EXPECT_FLOAT_EQ(master_volume.load(), 1.0f);
    // Turning the volume up also lifts the mute.
    EXPECT_FALSE(master_muted.load());
    master_volume.store(0.05f);
    keys({GLFW_KEY_DOWN});
    EXPECT_FLOAT_EQ(master_volume.load(), 0.0f);
    keys({GLFW_KEY_UP, GLFW_KEY_DOWN});
    // Starting from 0, the pair must leave 0: up does not win over down the way right wins over
    // left.
    EXPECT_FLOAT_EQ(master_volume.load(), 0.0f);

    bool toggled = false;
    driver.key(GLFW_KEY_F, [&] {
        draw();
        // Collected over the passes, since the action of the press may be overwritten by a later
        // pass.
        toggled = toggled || action.kind == Kind::ToggleFullWindow;
    });
    EXPECT_TRUE(toggled);
}

TEST_F(PlayerPageUi, HeldArrowsRepeatAndHeldLettersDoNot) {
    settle();
    ImGui::SetCurrentContext(driver.context());
    ImGuiIO& io = ImGui::GetIO();
    // Set directly and left down over several passes; keys() would let go after one.
    io.KeysDown[GLFW_KEY_RIGHT] = true;
    io.KeysDown[GLFW_KEY_F] = true;
    int toggles = 0;
    for (int i = 0; i < 3; ++i) {
        driver.advance(io.KeyRepeatDelay + io.KeyRepeatRate);  // a repeat in every later pass
        pass();
        if (action.kind == Kind::ToggleFullWindow) ++toggles;
        // One step of 5 s in each pass, the first from the press and the later ones from repeats:
        // 5, 10, 15.
        EXPECT_DOUBLE_EQ(player().position, 5.0 * (i + 1));
    }
    io.KeysDown[GLFW_KEY_RIGHT] = false;
    io.KeysDown[GLFW_KEY_F] = false;
    pass();
    EXPECT_EQ(toggles, 1);
}

TEST_F(PlayerPageUi, TheSaveResultBecomesTheNotice) {
    settle();
    struct Case {
        const char* name;
        // Takes the promise by reference, so a case can replace it. Assigning a new promise drops
        // the old one unanswered, and its future then throws broken_promise, which is how an
        // export that died without a result looks to the page.
        std::function<void(std::promise<ExportResult>&)> send;
        std::string message;
        bool success;
    };
    const std::filesystem::path clip = scratch / "Clips/2025-03/clip_2025-03-12_14-05-33.mp4";
    const Case cases[] = {
        {"a path", [&](auto& p) { p.set_value(clip); }, "Нарезка сохранена в «Нарезки»", true},
        {"an error", [](auto& p) { p.set_value(std::unexpected(std::string("boom"))); },
         "Не удалось сохранить: boom", false},
        {"no result", [](auto& p) { p = std::promise<ExportResult>(); },
         "Не удалось сохранить: сохранение прервалось", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<ExportResult> sender;
        page->pending_save = PendingSave{.progress = std::make_shared<ExportProgress>(),
                                         .result = sender.get_future()};
        pass();
        EXPECT_TRUE(page->pending_save.has_value());  // nothing yet
        ASSERT_TRUE(next.within.has_value());
        // With the export still running the page asks for another pass soon, since a finished
        // export brings no input event that would cause one.
        EXPECT_LE(*next.within, 100ms);
        EXPECT_EQ(action.kind, Kind::None);

        // Moves the clock between the two passes, so that shown_at proves to be the time the
        // result was picked up, not when the save began.
        now += 1s;
        c.send(sender);
        pass();
        EXPECT_FALSE(page->pending_save.has_value());
        // The rescan is asked for after failures too, not just when there is a new clip.
        EXPECT_EQ(action.kind, Kind::Rescan);
        ASSERT_TRUE(page->save_notice.has_value());
        EXPECT_EQ(page->save_notice->message, c.message);
        EXPECT_EQ(page->save_notice->success, c.success);
        EXPECT_EQ(page->save_notice->clip_path.has_value(), c.success);
        EXPECT_EQ(page->save_notice->shown_at, now);
    }
}

TEST_F(PlayerPageUi, TheNoticeLivesFiveOrTenSecondsAndRepaintsMeanwhile) {
    settle();
    const std::filesystem::path clip = scratch / "clip.mp4";
    for (const bool success : {true, false}) {
        SCOPED_TRACE(success ? "success" : "failure");
        const Clock::duration life = success ? 5s : 10s;
        page->save_notice = SaveNotice{
            .message = success ? "Нарезка сохранена в «Нарезки»" : "Не удалось сохранить: boom",
            .clip_path = success ? std::optional(clip) : std::nullopt,
            .success = success,
            .shown_at = now};
        const Clock::time_point shown = now;
        now = shown + life - 100ms;
        pass();
        pass();  // an auto-sized window takes its size in its first pass
        ASSERT_TRUE(page->save_notice.has_value());
        ASSERT_TRUE(next.within.has_value());
        // The repaint interval stays at 250 ms even with 100 ms of life left.
        EXPECT_EQ(*next.within, 250ms);
        ImGui::SetCurrentContext(driver.context());
        ImGuiWindow* window = ImGui::FindWindowByName("##save_notice");
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->Active);
        // Centred on the content, its bottom 24 points above the window's.
        EXPECT_NEAR(window->Pos.x + window->Size.x * 0.5f, 640, 1);
        EXPECT_NEAR(window->Pos.y + window->Size.y, 720 - 24, 1);

        // Exactly at the end of its life the notice is gone, and with it the request for further
        // passes.
        now = shown + life;
        pass();
        EXPECT_FALSE(page->save_notice.has_value());
        EXPECT_FALSE(next.within.has_value());
        // ImGui keeps the window object after it is no longer drawn, so the pointer still holds
        // and Active tells whether it was shown in this pass.
        EXPECT_FALSE(window->Active);
    }
}

TEST_F(PlayerPageUi, OpenOnTheNoticeOpensTheClip) {
    settle();
    const std::filesystem::path clip = scratch / "clip.mp4";
    page->save_notice = SaveNotice{.message = "Нарезка сохранена в «Нарезки»",
                                   .clip_path = clip,
                                   .success = true,
                                   .shown_at = now};
    driver.frames(2, drawer());  // the notice window appears and takes its size
    std::optional<PlayerAction> seen;
    driver.click("Открыть", [&] {
        draw();
        // Keeps the last real action, because passes that follow the click set `action` back to
        // none.
        if (action.kind != Kind::None) seen = action;
    });
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, (PlayerAction{Kind::OpenClip, clip}));
}

TEST_F(PlayerPageUi, TheToolbarCardSpansThePageAndItsLookIsResetAfterIt) {
    settle();
    // A level left over from elsewhere; after one pass the shared value must be 0 again, so that
    // buttons drawn after the page are not compact.
    toolbar_compact_level.store(2);
    pass();
    EXPECT_EQ(toolbar_compact_level.load(), 0);

    // The toolbar's card spans the page, whatever the row's own width.
    const float row_y = driver.item("Play").centre().y;
    // The content ends at 1280 - 16 = 1264, so the samples at 1261 and 1267 lie just inside and
    // just outside the card.
    EXPECT_EQ(driver.drawn().colour_at(ImVec2(1280 - 16 - 3, row_y)), theme_color(1));
    EXPECT_NE(driver.drawn().colour_at(ImVec2(1280 - 16 + 3, row_y)), theme_color(1));
}

TEST_F(PlayerPageUi, TheTextsOfTheNoticeAreInTheFont) {
    pass();
    ImGui::SetCurrentContext(driver.context());
    // The check covers the first font of the atlas alone.
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    for (const char* text :
         {"Нарезка сохранена в «Нарезки»", "Не удалось сохранить: сохранение прервалось"}) {
        const char* p = text;
        const char* end = text + std::strlen(text);
        while (p < end) {
            unsigned int c = 0;
            p += ImTextCharFromUtf8(&c, p, end);
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << text << " U+" << std::hex << c;
        }
    }
}

// A stand-in FFmpeg in a private folder: it answers -version like 5.1 and
// otherwise works for a second and fails without a word.
std::string slow_failing_ffmpeg(const ScratchDir& dir) {
    // The second of sleep leaves the tests time to press keys while the export runs. The source
    // file is written at the path the fixture gave its player, so that the export has an input to
    // name.
    const std::filesystem::path script = dir / "bin/ffmpeg";
    write_bytes(script,
                "#!/bin/sh\n"
                "case \"$1\" in -version) echo 'ffmpeg version 5.1.2'; exit 0;; esac\n"
                "sleep 1\nexit 1\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    write_bytes(dir / "Replays/2025-03/replay_2025-03-12_14-05-33.mp4", "not a video");
    return script.string();
}

TEST_F(PlayerPageUi, CtrlSDuringARunningExportIsIgnoredAndWorksAfterwards) {
    settle();
    input.ffmpeg = slow_failing_ffmpeg(scratch);
    input.encoder_args = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "23"};
    player().add_range(true, 2.0, 4.0);

    keys({GLFW_KEY_S}, GLFW_MOD_CONTROL);
    ASSERT_TRUE(page->pending_save.has_value());
    EXPECT_EQ(running_exports.load(), 1u);
    // The address identifies the save: a second request that replaced the first would bring its
    // own progress object.
    const ExportProgress* first = page->pending_save->progress.get();

    keys({GLFW_KEY_S}, GLFW_MOD_CONTROL);
    ASSERT_TRUE(page->pending_save.has_value());
    EXPECT_EQ(page->pending_save->progress.get(), first);
    EXPECT_EQ(running_exports.load(), 1u);

    ASSERT_TRUE(pass_until([this] { return page->save_notice.has_value(); }));
    EXPECT_EQ(page->save_notice->message, "Не удалось сохранить: ошибка ffmpeg");
    // pass_until() stops right after the pass that set the notice, so the action of that pass can
    // still be read.
    EXPECT_EQ(action.kind, Kind::Rescan);
    // The result can reach the page before the export has counted itself out. Without this wait
    // the next Ctrl+S could meet a count of 1 and be ignored.
    EXPECT_TRUE(pass_until([] { return running_exports.load() == 0; }));

    keys({GLFW_KEY_S}, GLFW_MOD_CONTROL);
    EXPECT_TRUE(page->pending_save.has_value());
    // A new save takes down the notice of the one before.
    EXPECT_FALSE(page->save_notice.has_value());
    ASSERT_TRUE(pass_until([this] { return page->save_notice.has_value(); }));
    EXPECT_TRUE(pass_until([] { return running_exports.load() == 0; }));
}

TEST_F(PlayerPageUi, AHandedOverSaveGoesOnWithoutThePage) {
    settle();
    input.ffmpeg = slow_failing_ffmpeg(scratch);
    player().add_range(false, 2.0, 4.0);
    keys({GLFW_KEY_S}, GLFW_MOD_CONTROL);
    ASSERT_TRUE(page->pending_save.has_value());

    // Moves the future out of the page, which forgets the save; the second call therefore finds
    // nothing. The export itself is untouched and still counted.
    std::optional<std::future<ExportResult>> result = take_pending_save(*page);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->valid());
    EXPECT_FALSE(page->pending_save.has_value());
    EXPECT_FALSE(take_pending_save(*page).has_value());
    EXPECT_EQ(running_exports.load(), 1u);

    // Another page's export still runs: a save request starts nothing.
    keys({GLFW_KEY_S}, GLFW_MOD_CONTROL);
    EXPECT_FALSE(page->pending_save.has_value());

    // With the future and the page both gone nobody is waiting for the result, yet the export must
    // run to its end and count itself out.
    result.reset();
    page.reset();
    // A plain wait instead of pass_until(), whose passes would draw the page that no longer
    // exists. It also keeps the scratch folder alive until the export is through.
    const auto deadline = Clock::now() + 20s;
    while (running_exports.load() != 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(running_exports.load(), 0u);
}

class PortraitPage : public PageScene {
   protected:
    PortraitPage() : PageScene({.duration = kDuration, .width = 1080, .height = 1920}) {}
};

TEST_F(PortraitPage, ThePictureIsCentredWithBlackOnBothSides) {
    settle();
    {
        // The sender closes at the end of this block, but the frame it sent stays in the channel
        // for the next pass to show.
        FrameSender sender = feed(false);
        ASSERT_TRUE(sender.send(frame_at(0.0)));
    }
    pass();
    ASSERT_NE(player().texture(), nullptr);
    const LoggedItem& area = driver.item("video");
    const float width = area.max.x - area.min.x;
    const float height = area.max.y - area.min.y;
    EXPECT_NEAR(width, 1280 - 32, 1);
    // With no header at all the height would be 478, and a 1080 by 1920 picture in it 269 points
    // wide out of 1248. The header makes it smaller still, so the points 40 in from each side lie
    // in the black.
    EXPECT_NEAR(height, 720 - 32 - 210 - (area.min.y - 16), 1);  // the available height decides
    const float middle_y = area.centre().y;
    EXPECT_EQ(driver.drawn().colour_at(ImVec2(area.min.x + 40, middle_y)), (Color{0, 0, 0, 255}));
    EXPECT_EQ(driver.drawn().colour_at(ImVec2(area.max.x - 40, middle_y)), (Color{0, 0, 0, 255}));
}

class ThreeTrackPage : public PageScene {
   protected:
    ThreeTrackPage()
        : PageScene({.duration = kDuration,
                     .width = 64,
                     .height = 36,
                     .has_audio = true,
                     .split_tracks = true}) {}
};

TEST_F(ThreeTrackPage, ATrackVolumeDragRestartsDecodingOnceWhenLetGo) {
    settle();
    player().position = 10.0;
    int runs = 0;
    // Remembers the last run without keeping it alive; once that run is gone lock() gives null, so
    // a new run at the same address still counts as new.
    std::weak_ptr<RunShared> last;
    const auto pass_counting = [&] {
        pass();
        if (player().playback && player().playback->shared != last.lock()) {
            ++runs;
            last = player().playback->shared;
        }
    };
    pass_counting();
    EXPECT_EQ(runs, 0);

    // The sliders share their caption at the start, hence the index.
    const ImVec2 at = driver.item("100%", 0).centre();  // the game's slider
    driver.move_mouse(at);
    pass_counting();
    driver.press();
    pass_counting();
    // Five steps of 8 points to the right: the volume changes over several passes, and each of
    // them would be a chance to restart too early.
    for (int i = 1; i <= 5; ++i) {
        driver.move_mouse(ImVec2(at.x + 8.0f * static_cast<float>(i), at.y));
        pass_counting();
    }
    EXPECT_GT(player().volume_game, 1.0f);
    EXPECT_FLOAT_EQ(player().volume_voice, 1.0f);
    EXPECT_TRUE(page->volumes_dirty);
    EXPECT_EQ(runs, 0);  // nothing while the slider is held

    driver.release();
    pass_counting();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(page->volumes_dirty);
    EXPECT_DOUBLE_EQ(player().position, 10.0);
    // The new run ends at once, as /bin/true does, and that must not bring another one.
    for (int i = 0; i < 3; ++i) pass_counting();
    EXPECT_EQ(runs, 1);
}

class NarrowPage : public PageScene {
   protected:
    // Only the display differs from the base scene: 800 points wide instead of 1280.
    NarrowPage()
        : PageScene({.duration = kDuration, .width = 64, .height = 36}, {.display = {800, 720}}) {}
};

TEST_F(NarrowPage, TheToolbarShowsIconsOnlyAndTheHeaderItsCaptions) {
    settle();
    pass();
    // Below 50 points there is room for an icon but not for the caption, while the header's button
    // stays wider than 80. The compact level that narrows the toolbar is back at 0 after the page.
    EXPECT_LT(driver.item("Вырезать").max.x - driver.item("Вырезать").min.x, 50);
    EXPECT_GT(driver.item("Внешний плеер").max.x - driver.item("Внешний плеер").min.x, 80);
    EXPECT_EQ(toolbar_compact_level.load(), 0);
}

}  // namespace
}  // namespace kestrava::test
