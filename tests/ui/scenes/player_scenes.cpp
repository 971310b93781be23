// The player page as the central area draws it, on real files made with FFmpeg:
// the numbered-frame video paused at 0 with its waveform, a cut, a mute and a
// selection; a portrait file between black bars; and the page in the smallest
// window, where the toolbar shows icons only, with the notice of a saved clip.
// The clock stands still, and each scene waits for the waveform and the first
// frame before its first pass. Their golden images are in tests/fixtures/player_pages.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "clip_export/export_fixture.h"
#include "player/master_volume.h"
#include "player/media_fixtures.h"
#include "player/media_probe.h"
#include "player/player_page.h"
#include "theme/buttons.h"
#include "ui/scene.h"
#include "video_support.h"

namespace kestrava::test {
namespace {

using namespace std::chrono_literals;

// How long a scene waits for FFmpeg to give the waveform or the first frame.
constexpr auto kMediaWait = 120s;

// 4 s of 1080×1920 at 30 fps with one 440 Hz stereo track.
std::filesystem::path portrait_file() {
    return player_fixture(
        "page-portrait.mp4",
        {"-f",       "lavfi",     "-i",       "testsrc2=size=1080x1920:rate=30:duration=4",
         "-f",       "lavfi",     "-i",       "sine=frequency=440:sample_rate=48000:duration=4",
         "-ac",      "2",         "-c:v",     "libx264",
         "-preset",  "ultrafast", "-threads", "1",
         "-pix_fmt", "yuv420p",   "-c:a",     "aac"});
}

struct PlayerSceneSetup {
    std::function<std::filesystem::path()> file;
    std::function<void(PlayerPage&)> edit;  // before the first frame is waited for
    bool saved_notice = false;
};

// Polls until `ready` holds; a message and false after kMediaWait.
bool wait_for(const std::function<bool()>& ready, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + kMediaWait;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "player scene: no %s from FFmpeg\n", what);
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The page of a scene on a still clock, its waveform read whole and its first
// frame on the picture.
struct PlayerScene {
    PageClock::time_point now = PageClock::time_point{} + 1000h;
    std::optional<PlayerPage> page;
    PlayerPageInput input;

    explicit PlayerScene(const PlayerSceneSetup& setup) {
        master_volume.store(1.0f);
        master_muted.store(false);
        toolbar_compact_level.store(0);
        const std::filesystem::path ffmpeg = ffmpeg_path();
        const std::filesystem::path file = setup.file();
        const std::optional<ProbeInfo> probe = probe_media(ffmpeg, file);
        if (!probe) {
            std::fprintf(stderr, "player scene: FFmpeg does not read %s\n", file.c_str());
            return;
        }
        page.emplace(Player(ffmpeg, file, *probe, [this] { return now; }));
        input.title = "Северный ветер — 12.03.2025, 14:05";
        input.ffmpeg = ffmpeg.string();
        if (setup.edit) setup.edit(*page);
        Player& player = page->player;
        wait_for([&] { return player.waveform.done(); }, "waveform");
        wait_for(
            [&] {
                PlaybackTick tick = player.advance(now);
                if (tick.frame) player.show_frame(std::move(*tick.frame));
                return !player.has_run();
            },
            "first frame");
        if (setup.saved_notice) {
            page->save_notice = SaveNotice{
                .message = "Нарезка сохранена в «Нарезки»",
                .clip_path = "/media/Clips/2025-03/clip_2025-03-12_14-05-33.mp4",
                .success = true,
                .shown_at = now,
            };
        }
    }
};

void register_player_scene(const char* name, PlayerSceneSetup setup, SceneOptions options = {}) {
    options.goldens = "player_pages";
    options.frames = std::max(options.frames, 8);
    auto scene = std::make_shared<std::unique_ptr<PlayerScene>>();
    register_scene(name, options, [scene, setup = std::move(setup)] {
        if (!*scene) *scene = std::make_unique<PlayerScene>(setup);
        PlayerScene& s = **scene;
        if (!s.page) return;
        scene_window([&s] {
            NextPass next;
            (void)player_page(*s.page, s.input, s.now, next);
        });
    });
}

const bool registered = [] {
    register_player_scene("paused_with_edits",
                          {.file = [] { return numbered_video(FixtureSound::ThreeTracks); },
                           .edit =
                               [](PlayerPage& page) {
                                   page.player.add_range(true, 5.0, 8.0);
                                   page.player.add_range(false, 12.0, 14.0);
                                   page.selection = EditRange{15.0, 17.0};
                               },
                           .saved_notice = false});
    register_player_scene("portrait", {.file = portrait_file, .edit = {}, .saved_notice = false});
    // The smallest window: 800×560, so the page inside the padding is narrower
    // than the toolbar's full captions need.
    SceneOptions smallest;
    smallest.width = 800;
    smallest.height = 560;
    register_player_scene("smallest_window_saved",
                          {.file = [] { return numbered_video(FixtureSound::ThreeTracks); },
                           .edit = {},
                           .saved_notice = true},
                          smallest);
    return true;
}();

}  // namespace
}  // namespace kestrava::test
