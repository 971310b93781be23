// The player's upload panel in its card while an upload runs: a real upload of a
// file in the scratch folder to the stand-in for Google, which stops reading the
// body at 42 % of the file and holds it there for the picture.
#include <curl/curl.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "player/upload_panel.h"
#include "support/scratch.h"
#include "theme/card_frame.h"
#include "theme/palette.h"
#include "tools/fake_google_server.h"
#include "ui/scene.h"
#include "youtube/process_wide.h"
#include "youtube/sign_in_support.h"
#include "youtube/upload_counters.h"

namespace kestrava::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRefreshToken = "rt-panel-scene";
constexpr std::size_t kFileSize = 4 * 1024 * 1024;
constexpr std::size_t kHeldAt = kFileSize * 42 / 100;
constexpr float kShownProgress = 0.42f;

struct UploadScene {
    FakeGoogle google{
        {"--refresh-token", kRefreshToken, "--sink", "--hold-after", std::to_string(kHeldAt)}};
    ScratchDir dir;
    std::filesystem::path file = dir / "replay_2025-03-12_14-05-33.mp4";
    YouTubeState youtube;
    std::optional<PlayerPage> page;

    UploadScene() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        write_bytes(file, std::string(kFileSize, 'k'));
        youtube =
            YouTubeState::load(dir / "data" / "youtube.dat",
                               fake_google_service(google, dir / "keys",
                                                   std::make_shared<BrowserSlot::element_type>()));
        const Account account = linked_test_account(kRefreshToken, "Северный ветер");
        youtube.account = account;
        current_account.set(account);
        page.emplace(
            Player("/bin/true", file, ProbeInfo{.duration = 20.0, .width = 64, .height = 36}));
        page->upload_panel_open = true;
        youtube.start_upload(file, "Северный ветер — 12.03.2025, 14:05");
        if (!google.wait_until_held("release", 60s)) {
            std::fprintf(stderr, "upload scene: the stand-in did not hold the body\n");
        }
        // The kernel's socket buffers take a machine-dependent amount past the held
        // bytes; once the worker waits on a full buffer its progress no longer moves,
        // and the picture shows the share the stand-in holds.
        settle_progress();
        if (!youtube.jobs.empty()) youtube.jobs.front().progress->set(kShownProgress);
    }

    ~UploadScene() {
        // The worker stops at its next read once the body moves on again.
        for (const UploadJob& job : youtube.jobs) job.cancel->store(true);
        google.release("release");
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (uploads_in_flight.load() > 0 && std::chrono::steady_clock::now() < end) {
            youtube.pump();
            std::this_thread::sleep_for(10ms);
        }
    }

    UploadScene(const UploadScene&) = delete;
    UploadScene& operator=(const UploadScene&) = delete;

   private:
    void settle_progress() {
        if (youtube.jobs.empty()) return;
        float last = -1.0f;
        for (int i = 0; i < 100; ++i) {
            const float now = youtube.jobs.front().read_progress();
            if (now == last) return;
            last = now;
            std::this_thread::sleep_for(200ms);
        }
    }
};

const bool registered = [] {
    auto scene = std::make_shared<std::unique_ptr<UploadScene>>();
    SceneOptions options;
    options.width = 900;
    options.height = 200;
    register_scene("player_upload_progress", options, [scene] {
        if (!*scene) *scene = std::make_unique<UploadScene>();
        UploadScene& s = **scene;
        scene_window([&s] {
            PlayerAction action;
            card_frame(CardLook{.fill = theme_color(1),
                                .stroke = std::nullopt,
                                .radius = 8,
                                .margin_x = 14,
                                .margin_y = 14},
                       [&] { upload_section(s.youtube, action, *s.page); });
        });
    });
    return true;
}();

}  // namespace
}  // namespace kestrava::test
