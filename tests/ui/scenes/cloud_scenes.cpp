// The library page's Cloud tab as the application object draws it: three rows of a
// linked channel (the second being renamed, the third without a picture) under a
// failed refresh's red line, and the tab without a linked channel. Their golden
// images are in tests/fixtures/cloud_pages.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/settings.h"
#include "main/app.h"
#include "main/library_page.h"
#include "main/repaint_schedule.h"
#include "notify/notify.h"
#include "ui/scene.h"
#include "youtube/cloud_video.h"

namespace kestrava::test {
namespace {

// A 192×108 picture: the colour fading to the right with diagonal bands.
RgbaImage picture(std::uint32_t colour) {
    constexpr int kWidth = 192;
    constexpr int kHeight = 108;
    RgbaImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.pixels.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
    // Splits 0xRRGGBB into its channels: 0x3A7BD5 gives 58, 123 and 213.
    const int channel[3] = {static_cast<int>(colour >> 16 & 0xFF),
                            static_cast<int>(colour >> 8 & 0xFF), static_cast<int>(colour & 0xFF)};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Pixels with the same x + y share a band 18 steps wide: sums 0 to 17 are darkened, 18
            // to 35 are not.
            const bool band = (x + y) / 18 % 2 == 0;
            std::uint8_t* px = image.pixels.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
            for (int c = 0; c < 3; ++c) {
                // Multiplying before dividing keeps the precision in whole numbers. The factor
                // falls from 1 at the left edge to just over a half at the right: 58 becomes 29 at
                // x = 191. The value never exceeds the channel, so it fits a byte.
                int v = channel[c] * (2 * kWidth - x) / (2 * kWidth);
                if (band) v = v * 3 / 4;
                px[c] = static_cast<std::uint8_t>(v);
            }
            px[3] = 255;
        }
    }
    return image;
}

// Dates and durations are taken as finished text, and an empty image leaves the video without a
// thumbnail.
CloudVideo row(std::string id, std::string title, std::string date, std::string duration,
               std::string privacy, std::optional<RgbaImage> image) {
    CloudVideo video;
    video.id = std::move(id);
    video.title = std::move(title);
    video.date_text = std::move(date);
    video.duration_text = std::move(duration);
    video.privacy_label = std::move(privacy);
    video.thumbnail = std::move(image);
    return video;
}

// The schedule's clock captures this and app points at the schedule, so the object must stay where
// it was built; it is held by pointer for that. The schedule is declared before app and therefore
// outlives it on destruction.
struct CloudScene {
    RepaintSchedule::Clock::time_point now =
        RepaintSchedule::Clock::time_point{} + std::chrono::hours(1);
    RepaintSchedule schedule{[this] { return now; }};
    App app;
    Settings settings;

    explicit CloudScene(bool linked) {
        // These two switches are not members of the scene, so they stay off after it is gone.
        toasts_enabled = false;
        sounds_enabled = false;
        app.schedule = &schedule;
        app.focused = true;
        app.tab = 4;
        std::vector<CloudVideo> rows{
            row("dQw4w9WgXcQ", "Финальный забег без единой ошибки", "12.03.2025", "3:07",
                "По ссылке", picture(0x3A7BD5)),
            row("a1B2c3D4e5F", "Северный ветер, вторая попытка", "11.03.2025", "12:45", "Открытый",
                picture(0xD5803A)),
            row("Zz9_-8Yy7Xx", "Без картинки", "", "0:00", "Приватный", std::nullopt),
        };
        app.youtube.cloud_videos = std::move(rows);
        app.youtube.cloud_error = "Не удалось получить список роликов: нет соединения с YouTube";
        // The rows and the error are already set here, so both scenes carry them and differ only
        // in the account and the job.
        if (!linked) return;
        Account account;
        account.channel = "Канал Кестравы";
        account.channel_id = "UCscene";
        account.refresh_token = "rt";
        app.youtube.account = account;
        CloudVideoJob job;
        // The same id as the second row, which ties the running job to that row.
        job.video_id = "a1B2c3D4e5F";
        app.youtube.cloud_job = std::move(job);
    }
};

void register_cloud_scene(const char* name, bool linked) {
    SceneOptions options;
    options.goldens = "cloud_pages";
    options.frames = 6;
    // The slot is shared by copies of the lambda and filled on the first pass. Registration thus
    // builds no App during static initialisation, and later passes draw the same state.
    auto scene = std::make_shared<std::unique_ptr<CloudScene>>();
    register_scene(name, options, [scene, linked] {
        if (!*scene) *scene = std::make_unique<CloudScene>(linked);
        CloudScene& s = **scene;
        s.schedule.begin_pass();
        // 20159 is 2025-03-12 counted in days from 1970-01-01, the date of the first row. A fixed
        // today keeps the picture independent of the day of the run.
        scene_window([&s] { library_page(s.app, s.settings, 20159); });
    });
}

// The value is unused; its initialiser is there to register the scenes during static
// initialisation.
const bool registered = [] {
    register_cloud_scene("cloud_tab_rows", true);
    register_cloud_scene("cloud_tab_not_connected", false);
    return true;
}();

}  // namespace
}  // namespace kestrava::test
