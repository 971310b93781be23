/*
 * Follows an update through App::logic(): an offer becomes a dialog, a running job is polled, and
 * its result either leaves an error or starts the quit with the installer's path. The tests of a
 * finished job put the result into its slot themselves, so no thread or network takes part; the
 * last test runs a real download attempt that fails. The offer slot found_update and the flag
 * quitting are shared by the whole process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "main/app.h"
#include "program/app_fixture.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::AppFixture;

struct AppUpdate : AppFixture {
    std::optional<InstallerPath> quit_with;

    void SetUp() override {
        AppFixture::SetUp();
        // Replaces the base fixture's counter, so exit_waits stays 0 in these tests; an empty
        // quit_with means that no wait was started.
        app.quit_steps.start_exit_wait = [this](std::shared_ptr<Engine>, InstallerPath path) {
            quit_with = std::move(path);
        };
        app.update_download.xdg_cache_home = (scratch / "cache").native();
        app.update_download.data_folder = scratch / "data";
    }

    // The job has no thread behind it. The returned copy shares its result slot with
    // app.update_job, so a test can finish the download through it.
    UpdateJob running_job() {
        UpdateJob job = new_job_slot();
        app.update_job = job;
        return job;
    }
};

const UpdateInfo kOffer{.version = "1.1.0",
                        .notes = "",
                        .download_url = "https://127.0.0.1:9/Setup.run",
                        .sha256 = std::string(64, '0'),
                        .size = 10};

TEST_F(AppUpdate, OfferWaitsWhileAnotherDialogIsPending) {
    found_update.put(kOffer);
    app.dialog = Dialog::Rename{.path = "a.mp4", .title = "a"};
    app.logic();
    EXPECT_TRUE(std::holds_alternative<Dialog::Rename>(*app.dialog));

    app.dialog.reset();
    app.logic();
    ASSERT_TRUE(app.dialog);
    ASSERT_TRUE(std::holds_alternative<Dialog::UpdateOffer>(*app.dialog));
    EXPECT_EQ(std::get<Dialog::UpdateOffer>(*app.dialog).info, kOffer);
    EXPECT_FALSE(found_update.take());  // taken once
}

TEST_F(AppUpdate, RunningDownloadAsksForAPassWithin200Ms) {
    const UpdateJob job = running_job();
    app.logic();
    ASSERT_TRUE(app.update_job);
    EXPECT_EQ(app.update_job->result, job.result);
    // The hidden window alone would ask for 1 s; the shorter delay wins.
    EXPECT_EQ(requested_delay(), std::chrono::milliseconds(200));
}

TEST_F(AppUpdate, FailedDownloadEndsTheJobAndLeavesItsMessage) {
    running_job().result->put(std::unexpected(std::string("Связь прервалась: тест")));
    app.dialog = Dialog::UpdateOffer{kOffer};
    app.logic();
    EXPECT_TRUE(app.dialog);  // the offer shows the error and offers to try again
    EXPECT_FALSE(app.update_job);
    EXPECT_EQ(app.update_error, "Связь прервалась: тест");
    EXPECT_FALSE(quitting.load());
    EXPECT_FALSE(quit_with);
}

TEST_F(AppUpdate, DownloadedInstallerQuitsWithItsPath) {
    const fs::path installer = scratch / "Kestrava-Setup-1.1.0.run";
    running_job().result->put(installer);
    app.dialog = Dialog::UpdateOffer{kOffer};
    // Shown first, so that the check at the end proves the quit hid it.
    window.is_shown = true;
    app.logic();
    EXPECT_FALSE(app.update_job);
    EXPECT_FALSE(app.dialog);
    EXPECT_TRUE(quitting.load());
    ASSERT_TRUE(quit_with);
    EXPECT_EQ(*quit_with, InstallerPath(installer));
    EXPECT_EQ(capture_stops, 1);
    EXPECT_FALSE(window.is_shown);
}

TEST_F(AppUpdate, AcceptingAgainReplacesTheJobAndClearsTheError) {
    const UpdateJob earlier = running_job();
    app.update_error = "Не удалось скачать: раньше";
    // Nothing listens on port 9: the new attempt fails on its own.
    app.accept_update(kOffer);
    ASSERT_TRUE(app.update_job);
    // With a slot of its own, the new job cannot be ended by a late result of the earlier one.
    EXPECT_NE(app.update_job->result, earlier.result);
    EXPECT_EQ(app.update_job->progress->load(), 0u);
    EXPECT_EQ(app.update_error, "");

    // Waits in real time, at most 300 × 100 ms = 30 s.
    for (int i = 0; i < 300 && app.update_job; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        app.logic();
    }
    EXPECT_FALSE(app.update_job);
    EXPECT_TRUE(app.update_error.starts_with("Не удалось скачать: ")) << app.update_error;
    // is_empty throws for a missing folder, so the attempt must have made the folder and left
    // nothing in it.
    EXPECT_TRUE(fs::is_empty(scratch / "cache" / "Kestrava" / "updates"));
}

}  // namespace
}  // namespace kestrava
