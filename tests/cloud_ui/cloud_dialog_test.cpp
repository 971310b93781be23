// The dialogs of the Cloud list and of a file's upload in the frame driver: what
// their confirm buttons start at the stand-in for Google, the cloud settings
// without the permission to delete, and titles the site sent that would not fit.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "cloud/linked_state.h"
#include "main/cloud_dialogs.h"
#include "main/dialog_step.h"
#include "main/frame_pass.h"
#include "ui/frame_driver.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReadOnly = "openid https://www.googleapis.com/auth/youtube.readonly";

struct CloudDialogs : test::AppFixture {
    test::FrameDriver driver;
    std::unique_ptr<test::LinkedState> linked;
    // The dialog step alone: outcomes come in only through pass().
    std::function<void()> draw = [this] {
        FramePass frame_pass;
        dialog_step(app, frame_pass);
    };
    std::function<void()> pass = [this] {
        app.youtube.pump();
        draw();
    };

    void link(std::vector<std::string> options = {}, std::string scope = "") {
        linked = std::make_unique<test::LinkedState>(std::move(options));
        app.youtube = std::move(linked->state);
        if (!scope.empty()) app.youtube.account = test::linked_account(scope);
    }

    // Frames until the dialog closed by itself; false after 30 s.
    bool frames_until_closed() {
        for (int i = 0; i < 1500 && app.dialog; ++i) {
            driver.frame(pass);
            if (app.dialog) usleep(20'000);
        }
        return !app.dialog;
    }
};

TEST_F(CloudDialogs, ConfirmedDeleteOfARowDeletesItsVideo) {
    link();
    app.youtube.cloud_videos = {test::cloud_row("a", "А"), test::cloud_row("b", "Б")};
    app.dialog = delete_cloud_video_dialog("a", app.youtube.cloud_videos[0].title);
    driver.frames(2, draw);
    driver.click("Удалить с YouTube", draw);
    EXPECT_FALSE(app.dialog);
    ASSERT_TRUE(app.youtube.cloud_job);
    EXPECT_EQ(app.youtube.cloud_job->video_id, "a");
    ASSERT_TRUE(test::settle_state(app.youtube));
    ASSERT_EQ(app.youtube.cloud_videos.size(), 1u);
    EXPECT_EQ(app.youtube.cloud_videos[0].id, "b");
    EXPECT_EQ(linked->requests("DELETE"), 1u);
    EXPECT_EQ(app.settings_page, 0);
}

TEST_F(CloudDialogs, RenameConfirmsWithEnterAndSendsTheTypedTitle) {
    link();
    app.youtube.cloud_videos = {test::cloud_row("a", "Старое")};
    app.dialog = rename_on_youtube_dialog("a", app.youtube.cloud_videos[0].title);
    driver.frames(2, draw);
    driver.click(driver.item("title_field").centre(), draw);
    driver.key(GLFW_KEY_END, draw);
    driver.type(" и новое", draw);
    driver.key(GLFW_KEY_ENTER, draw);
    EXPECT_FALSE(app.dialog);
    ASSERT_TRUE(app.youtube.cloud_job);
    ASSERT_TRUE(test::settle_state(app.youtube));
    EXPECT_EQ(app.youtube.cloud_videos[0].title, "Старое и новое");
    EXPECT_EQ(linked->requests("PUT"), 1u);
}

// Without the permission to delete, both delete dialogs lead to the cloud settings
// and nothing is sent.
TEST_F(CloudDialogs, WithoutThePermissionTheDeleteDialogsOpenTheCloudPage) {
    link({}, kReadOnly);
    const fs::path a = linked->uploaded_file(app.youtube, "a.mp4", "a");
    app.youtube.cloud_videos = {test::cloud_row("a", "А")};
    for (Dialog dialog : {delete_cloud_video_dialog("a", app.youtube.cloud_videos[0].title),
                          Dialog{Dialog::DeleteFromYoutube{a}}}) {
        SCOPED_TRACE(dialog.index());
        app.settings_page = 0;
        app.dialog = dialog;
        driver.frames(2, draw);
        driver.click("Открыть настройки загрузки", draw);
        EXPECT_FALSE(app.dialog);
        EXPECT_EQ(app.settings_page, 5);
        EXPECT_FALSE(app.youtube.cloud_job);
        EXPECT_TRUE(app.youtube.file_deletes.empty());
    }
    EXPECT_TRUE(linked->google.log().empty());
}

// Removing a file's upload keeps the dialog, busy, until the upload is gone; then
// it closes by itself.
TEST_F(CloudDialogs, AFilesRemovalShowsItselfBusyAndClosesWhenDone) {
    link();
    const fs::path a = linked->uploaded_file(app.youtube, "a.mp4", "a");
    app.youtube.cloud_videos = {test::cloud_row("a", "А")};
    app.dialog = Dialog::DeleteFromYoutube{a};
    driver.frames(2, draw);
    driver.click("Удалить с YouTube", draw);
    ASSERT_TRUE(app.dialog);
    ASSERT_TRUE(app.youtube.is_deleting_file(a));
    driver.frame(draw);  // no pump: still running as far as the window knows
    EXPECT_TRUE(driver.find_item("Скрыть"));
    EXPECT_TRUE(driver.find_item("Удаляю…"));
    EXPECT_EQ(driver.find_item("Удалить с YouTube"), nullptr);
    EXPECT_EQ(requested_delay(), std::chrono::milliseconds(200));
    ASSERT_TRUE(frames_until_closed());
    EXPECT_FALSE(app.youtube.is_uploaded(a));
    EXPECT_TRUE(app.youtube.cloud_videos.empty());
    EXPECT_EQ(linked->requests("DELETE"), 1u);
}

TEST_F(CloudDialogs, AFailedRemovalStaysWithItsText) {
    link({"--rule", test::error_rule("delete", 403, "quota", "quotaExceeded")});
    const fs::path a = linked->uploaded_file(app.youtube, "a.mp4", "a");
    app.dialog = Dialog::DeleteFromYoutube{a};
    driver.frames(2, draw);
    driver.click("Удалить с YouTube", draw);
    for (int i = 0; i < 1500 && !app.youtube.file_deletes.empty(); ++i) {
        driver.frame(pass);
        usleep(20'000);
    }
    driver.frames(2, draw);
    ASSERT_TRUE(app.dialog);
    const std::string text =
        "Не удалось удалить с YouTube: Дневной лимит загрузок через программу исчерпан: "
        "попробуйте завтра";
    EXPECT_EQ(app.youtube.error_text, text);
    EXPECT_TRUE(driver.find_item(text)) << "the dialog shows why";
    EXPECT_TRUE(app.youtube.is_uploaded(a));
}

// Titles as the site may send them: control characters become spaces, and the
// dialogs get at most 100 characters, the question "…" when cut.
TEST(CloudDialogTitles, TheDialogsGetTheDisplayTitleCut) {
    struct Row {
        std::string title;
        std::string field;
        std::string question;
    };
    const std::string hundred = std::string(96, 'x') + "ёжик";
    const std::vector<Row> rows = {
        {"Босс", "Босс", "Босс"},
        {"a\nb\tc\x01"
         "d",
         "a b c d", "a b c d"},
        {"%s%n", "%s%n", "%s%n"},
        {hundred + "!", hundred, hundred + "…"},
        {std::string(5000, 'y'), std::string(100, 'y'), std::string(100, 'y') + "…"},
        {hundred, hundred, hundred},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title.substr(0, 20));
        const Dialog rename = rename_on_youtube_dialog("v1", row.title);
        const Dialog remove = delete_cloud_video_dialog("v1", row.title);
        EXPECT_EQ(std::get<Dialog::RenameOnYoutube>(rename).title, row.field);
        EXPECT_EQ(std::get<Dialog::RenameOnYoutube>(rename).id, "v1");
        EXPECT_EQ(std::get<Dialog::DeleteCloudVideo>(remove).title, row.question);
        EXPECT_EQ(std::get<Dialog::DeleteCloudVideo>(remove).id, "v1");
    }
}

// A title of thousands of characters keeps the delete dialog's buttons in the window.
TEST_F(CloudDialogs, AHugeTitleLeavesTheButtonsReachable) {
    link();
    app.youtube.cloud_videos = {test::cloud_row("a", std::string(5000, 'W'))};
    app.dialog = delete_cloud_video_dialog("a", app.youtube.cloud_videos[0].title);
    driver.frames(3, draw);
    const LoggedItem& confirm = driver.item("Удалить с YouTube");
    EXPECT_LE(confirm.max.y, 720.0f);
    EXPECT_GE(confirm.min.y, 0.0f);
}

}  // namespace
}  // namespace kestrava
