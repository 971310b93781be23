#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "main/app.h"
#include "main/dialog_step.h"
#include "main/frame_pass.h"
#include "support/scratch.h"
#include "ui/frame_driver.h"

namespace kestrava {
namespace {

const UpdateInfo kOffer{.version = "1.1.0",
                        .notes = "Быстрее.",
                        .download_url = "https://127.0.0.1:9/Setup.run",
                        .sha256 = std::string(64, '0'),
                        .size = 10};

// The application object's offer drawn by the frame driver, with a download running.
struct OfferOnScreen : ::testing::Test {
    test::ScratchDir scratch;
    test::FrameDriver driver;
    App app;
    std::function<void()> draw = [this] {
        FramePass pass;
        dialog_step(app, pass);
    };

    void SetUp() override {
        app.update_download.xdg_cache_home = (scratch / "cache").native();
        app.update_download.data_folder = scratch / "data";
        app.dialog = Dialog::UpdateOffer{kOffer};
        app.update_job = new_job_slot();
        driver.frames(2, draw);  // the card shows from its second pass
    }

    // A download started by a test ends before the test does (nothing listens on port
    // 9, so it fails at once): a thread still inside libcurl when the program exits
    // races OpenSSL's exit handler, which can hang the test program.
    void TearDown() override {
        if (!app.update_job || !started_download) return;
        for (int i = 0; i < 600 && !app.update_job->result->take(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    bool started_download = false;
};

TEST_F(OfferOnScreen, EscapeClosesTheOfferWhileTheDownloadGoesOn) {
    driver.key(GLFW_KEY_ESCAPE, draw);
    EXPECT_FALSE(app.dialog);
    EXPECT_TRUE(app.update_job);
}

TEST_F(OfferOnScreen, BackdropClickClosesTheOfferWhileTheDownloadGoesOn) {
    driver.click(ImVec2(5, 5), draw);
    EXPECT_FALSE(app.dialog);
    EXPECT_TRUE(app.update_job);
}

TEST_F(OfferOnScreen, ConfirmingAgainStartsANewDownloadAndClearsTheError) {
    app.update_job.reset();
    app.update_error = "Связь прервалась: тест";
    driver.frames(2, draw);
    driver.click("Повторить", draw);
    started_download = true;
    ASSERT_TRUE(app.update_job);
    EXPECT_EQ(app.update_error, "");
    EXPECT_TRUE(app.dialog);  // it shows the download
}

}  // namespace
}  // namespace kestrava
