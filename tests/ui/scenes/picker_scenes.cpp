// The source picker over an empty page at 1280 × 720: two program windows with
// their icons (the second one selected) on "Приложения", and two monitors, one
// without a still, on "Весь экран". The stills are fixed pictures handed to the
// picker as its preview thread hands them.
#include <cstdint>
#include <memory>
#include <vector>

#include "sources/preview_pixels.h"
#include "sources/source_picker.h"
#include "sources/source_picker_window.h"
#include "ui/scene.h"

namespace kestrava::test {
namespace {

// A still of one colour with the black bands of a 4:3 picture.
std::vector<std::uint8_t> window_still(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Asks the picker's own code where an 800 × 600 source lies in a preview, so the bands follow
    // its placement rule.
    const PreviewPlacement p = preview_placement(800, 600);
    std::vector<std::uint8_t> rgba(kPreviewBytes, 0);
    for (std::uint32_t y = 0; y < kPreviewHeight; ++y) {
        for (std::uint32_t x = 0; x < kPreviewWidth; ++x) {
            std::uint8_t* px = rgba.data() + (std::size_t{y} * kPreviewWidth + x) * 4;
            // The right and bottom edges are exclusive. Pixels outside are black but still opaque,
            // as alpha is 255 for the whole still.
            const bool inside = x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height;
            px[0] = inside ? r : 0;
            px[1] = inside ? g : 0;
            px[2] = inside ? b : 0;
            px[3] = 255;
        }
    }
    return rgba;
}

// A screen-like still: a diagonal gradient.
std::vector<std::uint8_t> monitor_still() {
    // Filling with 255 makes alpha opaque from the start, so the loop writes only the three
    // colours.
    std::vector<std::uint8_t> rgba(kPreviewBytes, 255);
    for (std::uint32_t y = 0; y < kPreviewHeight; ++y) {
        for (std::uint32_t x = 0; x < kPreviewWidth; ++x) {
            std::uint8_t* px = rgba.data() + (std::size_t{y} * kPreviewWidth + x) * 4;
            // Multiplied before the division, which would otherwise give 0 everywhere. Half the
            // width gives 127, and since x stays below the width the result never passes 254.
            px[0] = static_cast<std::uint8_t>(x * 255 / kPreviewWidth);
            px[1] = static_cast<std::uint8_t>(y * 255 / kPreviewHeight);
            px[2] = 160;
        }
    }
    return rgba;
}

// A round icon of one colour on transparency.
std::vector<std::uint8_t> icon(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // The zero fill is the transparency: pixels skipped below keep alpha 0.
    std::vector<std::uint8_t> rgba(kIconBytes, 0);
    // The literal 32 has to agree with kIconSide, and kIconBytes has to cover 32 × 32 × 4 = 4096
    // bytes, or the writes would leave the buffer.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const int dx = x - 16;
            const int dy = y - 16;
            // Compares squared distances and so needs no root. Around (16, 16) the disc reaches
            // from 1 to 31, leaving row 0 and column 0 clear; (5, 5) gives 121 + 121 = 242, above
            // 225, and is skipped.
            if (dx * dx + dy * dy > 15 * 15) continue;
            std::uint8_t* px = rgba.data() + static_cast<std::size_t>(y * 32 + x) * 4;
            px[0] = r;
            px[1] = g;
            px[2] = b;
            px[3] = 255;
        }
    }
    return rgba;
}

// Holds what the picker window is given on each pass, so the state lasts from one pass to the
// next.
struct PickerScene {
    SourcePicker picker;
    Settings working;
    std::vector<Monitor> monitors = {{"DP-1", 0, 0, 1920, 1080}, {"HDMI-1", 1920, 0, 2560, 1440}};

    explicit PickerScene(std::uint32_t tab) {
        // The paths and the numbers 101 and 102 return in the preview keys below; change them
        // together, or a picture loses its window.
        picker.windows = {{"Тестовая игра — уровень 3", "Game.exe", "/opt/game/Game.exe", 101, 1},
                          {"Редактор карт", "editor", "/usr/bin/editor", 102, 2}};
        picker.tab = tab;
        picker.monitors_previewed = monitors.size();
        picker.monitors_seen = monitors.size();
        // The selection goes by the short program name of the second window, not by its path. The
        // screens tab leaves it empty and uses monitor 0.
        working.window_exe = tab == 0 ? "editor" : "";
        working.monitor = 0;
        working.fps = 60;
        working.height = 1080;
        working.audio_follows_video = true;
        auto& results = picker.shared->results;
        results.push_back({PreviewKey::monitor(0), kPreviewWidth, monitor_still()});
        // An entry with no pixels, so this monitor has a result but no still.
        results.push_back({PreviewKey::monitor(1), kPreviewWidth, {}});
        // The middle value describes the pixels after it: kIconSide goes with icons and
        // kPreviewWidth with stills.
        results.push_back({PreviewKey::exe("/opt/game/Game.exe"), kIconSide, icon(230, 80, 60)});
        results.push_back({PreviewKey::window(101), kPreviewWidth, window_still(200, 60, 40)});
        results.push_back({PreviewKey::exe("/usr/bin/editor"), kIconSide, icon(60, 140, 230)});
        results.push_back({PreviewKey::window(102), kPreviewWidth, window_still(40, 120, 200)});
    }
};

void register_picker_scene(const char* name, std::uint32_t tab) {
    // One scene per registered name, made on the first pass, so the results are queued once and
    // not again for each frame.
    auto scene = std::make_shared<std::unique_ptr<PickerScene>>();
    register_scene(name, SceneOptions{}, [scene, tab] {
        if (!*scene) *scene = std::make_unique<PickerScene>(tab);
        // The empty page is drawn first so that the picker comes over it.
        scene_window([] {});
        (void)source_picker_window((*scene)->picker, (*scene)->working, (*scene)->monitors, false);
    });
}

const bool registered = [] {
    // The number is both the tab shown and the choice of selection: 0 also selects the editor
    // window.
    register_picker_scene("picker_applications", 0);
    register_picker_scene("picker_screens", 1);
    return true;
}();

}  // namespace
}  // namespace kestrava::test
