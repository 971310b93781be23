// The library page of the Replays tab as the application object draws it, with
// items made here (fixed names, dates, sizes, lengths and titles, a fixed today)
// and pictures painted in code: the grid with its day headings, the empty tab's
// hint, the text when no file matches the search, and a tile's context menu. Their
// golden images are in tests/fixtures/library_pages.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/settings.h"
#include "gallery/gallery_view.h"
#include "gallery/library_item.h"
#include "gallery/thumbnail_cache.h"
#include "main/app.h"
#include "main/library_page.h"
#include "main/repaint_schedule.h"
#include "notify/notify.h"
#include "ui/scene.h"

namespace kestrava::test {
namespace {

// The scenes' today: 2025-03-12.
constexpr std::int64_t kSceneToday = 20159;

struct SceneFile {
    const char* name;
    std::int64_t day;
    const char* date;  // "12.03.2025"
    const char* time;  // "10:00"
    const char* game;
    const char* title;
    bool star;
    std::uint64_t size;
    double seconds;
    std::uint32_t colour;  // the picture's main colour, 0xRRGGBB
};

const SceneFile kFiles[] = {
    {"replay_2025-03-12_10-00-00.mp4", kSceneToday, "12.03.2025", "10:00", "Cave Run", "", false,
     5'400'000, 3.0, 0x3A7BD5},
    {"replay_2025-03-12_09-15-30.mp4", kSceneToday, "12.03.2025", "09:15", "Cave Run",
     "Финальный забег без единой ошибки на самой трудной сложности", true, 48'200'000, 65.0,
     0xD5803A},
    {"replay_2025-03-11_21-30-00.mp4", kSceneToday - 1, "11.03.2025", "21:30", "Северный ветер", "",
     false, 900'000, 0.5, 0x4CAF50},
    {"replay_2025-03-11_08-00-00.mp4", kSceneToday - 1, "11.03.2025", "08:00", "", "Без звука",
     false, 310'000'000, 3600.0, 0xC62828},
    {"replay_2025-03-05_18-05-07_2.mp4", kSceneToday - 7, "05.03.2025", "18:05", "", "", false,
     2'600'000, 3599.4, 0x9C27B0},
};

LibraryItem item_of(const SceneFile& file) {
    LibraryItem item;
    item.path =
        std::filesystem::path("/media/Replays") / std::string(file.date).substr(6, 4) / file.name;
    item.thumb =
        std::filesystem::path("/media/.cache/thumbs/replays") / (std::string(file.name) + ".thumb");
    item.when = (file.day == kSceneToday ? std::string("Сегодня") : std::string(file.date)) + ", " +
                file.time;
    item.game = file.game;
    item.title = file.title;
    item.star = file.star;
    item.date = file.date;
    item.search = item.title + " " + item.game;
    item.size = file.size;
    item.day = file.day;
    return item;
}

// A picture of kThumbWidth × kThumbHeight: the colour fading to the right, with
// diagonal bands and a dark foot, so scaling and placement show in the image.
std::vector<std::uint8_t> picture(std::uint32_t colour) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kThumbWidth) * kThumbHeight * 4);
    const int channel[3] = {static_cast<int>(colour >> 16 & 0xFF),
                            static_cast<int>(colour >> 8 & 0xFF), static_cast<int>(colour & 0xFF)};
    for (int y = 0; y < kThumbHeight; ++y) {
        for (int x = 0; x < kThumbWidth; ++x) {
            const bool band = (x + y) / 24 % 2 == 0;
            const bool foot = y >= kThumbHeight * 3 / 4;
            std::uint8_t* px = rgba.data() + (static_cast<std::size_t>(y) * kThumbWidth + x) * 4;
            for (int c = 0; c < 3; ++c) {
                int v = channel[c] * (2 * kThumbWidth - x) / (2 * kThumbWidth);
                if (band) v = v * 3 / 4;
                if (foot) v /= 3;
                px[c] = static_cast<std::uint8_t>(v);
            }
            px[3] = 255;
        }
    }
    return rgba;
}

struct LibrarySceneSetup {
    bool with_files = true;
    std::string search;
};

// The application object of a scene: the Replays tab with the files, their
// pictures shown once the GL context is there, and a clock that stands still.
struct LibraryScene {
    RepaintSchedule::Clock::time_point now =
        RepaintSchedule::Clock::time_point{} + std::chrono::hours(1);
    RepaintSchedule schedule{[this] { return now; }};
    App app;
    Settings settings;

    explicit LibraryScene(const LibrarySceneSetup& setup) {
        toasts_enabled = false;
        sounds_enabled = false;
        app.schedule = &schedule;
        app.focused = true;
        app.tab = 0;
        std::vector<LibraryItem> items;
        if (setup.with_files) {
            for (const SceneFile& file : kFiles) items.push_back(item_of(file));
        }
        app.replays.set_items(std::move(items));
        app.replays.search = setup.search;
        if (setup.with_files) {
            for (const SceneFile& file : kFiles) {
                app.replays.show_thumbnail(item_of(file).path, file.seconds, picture(file.colour));
            }
        }
    }
};

void register_library_scene(const char* name, const LibrarySceneSetup& setup,
                            SceneOptions options = {}) {
    options.goldens = "library_pages";
    options.frames = std::max(options.frames, 6);
    auto scene = std::make_shared<std::unique_ptr<LibraryScene>>();
    register_scene(name, options, [scene, setup] {
        if (!*scene) *scene = std::make_unique<LibraryScene>(setup);
        LibraryScene& s = **scene;
        s.schedule.begin_pass();
        scene_window([&s] { library_page(s.app, s.settings, kSceneToday); });
    });
}

const bool registered = [] {
    register_library_scene("replays", {});
    register_library_scene("empty_tab", {.with_files = false, .search = {}});
    register_library_scene("no_match", {.with_files = true, .search = "подземелье"});
    // The secondary button on the first tile's picture.
    SceneOptions menu;
    menu.mouse = ImVec2(200, 250);
    menu.secondary_press_pass = 2;
    register_library_scene("item_menu", {}, menu);
    return true;
}();

}  // namespace
}  // namespace kestrava::test
