// The pending dialog's step in the frame driver: every kind closes by a backdrop
// click or Escape without its action; a confirmed kind acts.
#include "main/dialog_step.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "main/frame_pass.h"
#include "ui/frame_driver.h"
#include "youtube/account.h"
#include "youtube/uploaded_videos.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

const UpdateInfo kOffer{.version = "1.1.0",
                        .notes = "",
                        .download_url = "https://127.0.0.1:9/Setup.run",
                        .sha256 = std::string(64, '0'),
                        .size = 10};

struct DialogPasses : test::AppFixture {
    test::FrameDriver driver;
    fs::path file;
    std::function<void()> draw = [this] {
        FramePass pass;
        dialog_step(app, pass);
    };

    void SetUp() override {
        AppFixture::SetUp();
        app.update_download.xdg_cache_home = (scratch / "cache").native();
        app.update_download.data_folder = scratch / "data";
        file = scratch / "replay_2026-01-02_03-04-05.mp4";
        test::write_bytes(file, "video");
        // Uploaded: the dialog to delete its video stays while its link is known.
        app.youtube.uploaded->lock()->emplace(upload_key(file), Video{"abc", "", false});
    }

    // One dialog of each kind, with the label of its confirm button (no account).
    std::vector<std::pair<Dialog, std::string>> every_kind() const {
        return {
            {Dialog::ConfirmUpload{file, "Босс"}, "Подключить YouTube"},
            {Dialog::DeleteFromYoutube{file}, "Открыть настройки загрузки"},
            {Dialog::MoveToRecycleBin{file, false}, "Удалить в Корзину"},
            {Dialog::Rename{file, "Босс"}, "Сохранить"},
            {Dialog::DeleteAll{1}, "Удалить все"},
            {Dialog::UpdateOffer{kOffer}, "Да"},
            {Dialog::RenameOnYoutube{"abc", "Босс"}, "Сохранить"},
            {Dialog::DeleteCloudVideo{"abc", "Босс"}, "Открыть настройки загрузки"},
        };
    }

    // Nothing was carried out: no download, the file in place, no rescan, no status.
    void expect_no_action() {
        EXPECT_FALSE(app.update_job);
        EXPECT_EQ(test::read_bytes(file), "video");
        EXPECT_TRUE(app.recycled.empty());
        EXPECT_FALSE(app.rescan);
        EXPECT_EQ(app.settings_page, 0);
    }
};

TEST_F(DialogPasses, BackdropClickAndEscapeCloseEveryKindWithoutItsAction) {
    const std::vector<std::pair<const char*, std::function<void()>>> closers = {
        {"Escape", [this] { driver.key(GLFW_KEY_ESCAPE, draw); }},
        {"backdrop click", [this] { driver.click(ImVec2(5, 5), draw); }},
    };
    for (const auto& [how, close] : closers) {
        for (auto& [dialog, confirm] : every_kind()) {
            SCOPED_TRACE(std::string(how) + ", " + confirm + " " + std::to_string(dialog.index()));
            app.rescan = false;
            app.dialog = dialog;
            driver.frames(2, draw);
            ASSERT_TRUE(app.dialog);
            close();
            EXPECT_FALSE(app.dialog);
            expect_no_action();
        }
    }
}

// Without a linked channel the YouTube dialogs send nothing: the deletions lead to
// the cloud settings, the rename only closes.
TEST_F(DialogPasses, ConfirmedYouTubeKindsWithoutAChannelSendNothing) {
    for (auto& [dialog, confirm] : every_kind()) {
        const bool deletes = std::holds_alternative<Dialog::DeleteFromYoutube>(dialog) ||
                             std::holds_alternative<Dialog::DeleteCloudVideo>(dialog);
        if (!deletes && !std::holds_alternative<Dialog::RenameOnYoutube>(dialog)) continue;
        SCOPED_TRACE(confirm + " " + std::to_string(dialog.index()));
        app.rescan = false;
        app.settings_page = 0;
        app.dialog = dialog;
        driver.frames(2, draw);
        driver.click(confirm, draw);
        EXPECT_FALSE(app.dialog);
        EXPECT_EQ(app.settings_page, deletes ? 5 : 0);
        EXPECT_FALSE(app.youtube.cloud_job);
        EXPECT_TRUE(app.youtube.file_deletes.empty());
    }
}

// A file that is no longer uploaded closes its dialog by itself.
TEST_F(DialogPasses, TheDeleteDialogOfAFileNotUploadedClosesByItself) {
    app.youtube.uploaded->lock()->clear();
    app.rescan = false;
    app.dialog = Dialog::DeleteFromYoutube{file};
    driver.frame(draw);
    EXPECT_FALSE(app.dialog);
    expect_no_action();
}

TEST_F(DialogPasses, ConfirmedUploadLinksTheChannelFirstOrStartsTheUpload) {
    app.dialog = Dialog::ConfirmUpload{file, "Босс"};
    driver.frames(2, draw);
    driver.click("Подключить YouTube", draw);
    EXPECT_FALSE(app.dialog);
    EXPECT_EQ(app.settings_page, 5) << "the cloud page links a channel";
    EXPECT_TRUE(app.youtube.jobs.empty());

    // Linked: the upload starts under the typed title. Nothing listens at the
    // service's address, so the job fails there and sends nothing anywhere.
    app.settings_page = 0;
    app.youtube.service.token_url = "https://127.0.0.1:9/token";
    app.youtube.service.api_base = "https://127.0.0.1:9";
    app.youtube.account = Account{.client_id = "c",
                                  .client_secret = "s",
                                  .refresh_token = "r",
                                  .channel = "Канал",
                                  .privacy = "unlisted",
                                  .scope = "",
                                  .channel_id = "UC1"};
    app.dialog = Dialog::ConfirmUpload{file, "Босс"};
    driver.frames(2, draw);
    driver.click("Загрузить", draw);
    EXPECT_FALSE(app.dialog);
    EXPECT_EQ(app.settings_page, 0);
    ASSERT_EQ(app.youtube.jobs.size(), 1u);
    EXPECT_EQ(app.youtube.jobs.front().path, file);
    // The worker ends on the refused connection before the fixture goes.
    const UploadJob& job = app.youtube.jobs.front();
    for (int i = 0; i < 400 && job.running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(job.read_state().phase, UploadPhase::Failed);
}

}  // namespace
}  // namespace kestrava
