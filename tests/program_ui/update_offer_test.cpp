#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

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
    ASSERT_TRUE(app.update_job);
    EXPECT_EQ(app.update_error, "");
    EXPECT_TRUE(app.dialog);  // it shows the download
}

}  // namespace
}  // namespace kestrava
