// Ctrl+Shift+O in a pass: the media folder reaches the test desktop's folder handler,
// made first when missing; a relative folder from a hand-edited config.json is
// neither created nor opened.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "app_fixture.h"
#include "desktop_env.h"
#include "main/frame_pass.h"
#include "main/shortcuts.h"
#include "ui/frame_driver.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct OpenFolderKey : test::AppFixture {
    test::FrameDriver driver;
    std::function<void()> draw = [this] {
        FramePass pass;
        pass.working = app.engine->settings.get();
        hotkey_capture_step(app, pass);
        window_shortcuts(app, pass);
    };

    void SetUp() override {
        AppFixture::SetUp();
        window.is_shown = true;
        app.hotkey_capture_ended = now - 10s;
        test::forget_handled_targets();
    }
};

TEST_F(OpenFolderKey, OpensOnlyAnAbsoluteMediaFolderWhenNotBlocked) {
    // A relative folder, tried from a fresh working folder where it would appear.
    const fs::path work = scratch / "cwd";
    fs::create_directories(work);
    const fs::path earlier = fs::current_path();
    fs::current_path(work);
    app.engine->settings.lock()->out_dir = "Видео/Kestrava";
    driver.key(GLFW_KEY_O, draw, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
    fs::current_path(earlier);
    EXPECT_TRUE(fs::is_empty(work));

    const fs::path media = scratch / "Видео" / "Kestrava";
    app.engine->settings.lock()->out_dir = media.string();
    const struct {
        const char* name;
        int mods;
    } refused[] = {
        {"Ctrl+O", GLFW_MOD_CONTROL},
        {"Shift+O", GLFW_MOD_SHIFT},
    };
    for (const auto& r : refused) {
        driver.key(GLFW_KEY_O, draw, r.mods);
        EXPECT_FALSE(fs::exists(media)) << r.name;
    }
    app.hotkey_capture_ended = now - 299ms;
    driver.key(GLFW_KEY_O, draw, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
    EXPECT_FALSE(fs::exists(media)) << "a capture ended just now";

    app.hotkey_capture_ended = now - 300ms;
    driver.key(GLFW_KEY_O, draw, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT | GLFW_MOD_ALT);
    EXPECT_TRUE(fs::is_directory(media));
    const auto handled = test::wait_for_handled_targets(1);
    EXPECT_EQ(handled, std::vector<std::string>{media.string()});
}

}  // namespace
}  // namespace kestrava
