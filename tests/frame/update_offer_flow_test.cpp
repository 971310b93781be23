// The update offer from its card to the quit, against the loopback HTTPS server: the
// passes of the window (logic, then the dialog step) with the quit's steps counted.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "app_fixture.h"
#include "main/dialog_step.h"
#include "main/frame_pass.h"
#include "tools/loopback_https_server.h"
#include "ui/frame_driver.h"
#include "update/sha256.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Takes the update offer through a refused download, a retry and the quit, with a local HTTPS
// server as the source. Each draw is one pass of the window, and the download goes on between
// passes, so the test has to keep drawing until update_job is empty. The last step of the quit is
// replaced by one that stores the installer's path, which lets the test compare the downloaded
// file instead of leaving the process.
struct UpdateOfferFlow : test::AppFixture {
    test::LoopbackHttps server;
    test::FrameDriver driver;
    const std::string installer = std::string(70000, 'k');
    // Two layers: empty means the quit's step was never called, while a set value can still hold
    // no installer. The test asserts both before it reads the path.
    std::optional<InstallerPath> quit_with;
    std::function<void()> draw = [this] {
        app.logic();
        FramePass pass;
        dialog_step(app, pass);
    };

    void SetUp() override {
        AppFixture::SetUp();
        window.is_shown = true;
        app.quit_steps.start_exit_wait = [this](std::shared_ptr<Engine>, InstallerPath path) {
            quit_with = std::move(path);
        };
        // The server's own CA file goes with its address so that the client can verify its
        // certificate.
        app.update_download.endpoint = UpdateEndpoint{server.base(), server.ca_file()};
        // Cache, home and data all point into scratch, which keeps the download out of the user's
        // folders.
        app.update_download.xdg_cache_home = (scratch / "cache").native();
        app.update_download.home = (scratch / "home").native();
        app.update_download.data_folder = scratch / "data";
        test::write_bytes(scratch / "served.run", installer);
        unsigned char digest[SHA256_DIGEST_LENGTH];
        // Hashed with OpenSSL directly, so the expected value does not come from the application's
        // own hashing. Hash and size must describe the very bytes the server hands out.
        SHA256(reinterpret_cast<const unsigned char*>(installer.data()), installer.size(), digest);
        app.dialog = Dialog::UpdateOffer{UpdateInfo{.version = "1.1.0",
                                                    .notes = "",
                                                    .download_url = server.url("/Setup.run"),
                                                    .sha256 = to_hex(digest),
                                                    .size = installer.size()}};
    }

    // Passes until the download has ended (at most 60 s).
    void pass_until_download_ends() {
        // 600 rounds of 100 ms make the 60 s; the loop ends early once a pass has cleared the job.
        for (int i = 0; i < 600 && app.update_job; ++i) {
            std::this_thread::sleep_for(100ms);
            driver.frame(draw);
        }
        ASSERT_FALSE(app.update_job);
    }
};

TEST_F(UpdateOfferFlow, RefusedThenGoodDownloadQuitsWithTheInstaller) {
    server.set_routes({{"/Setup.run", {{"status", 403}, {"body", "no"}}}});
    // The dialog has to be drawn before the click can find its button.
    driver.frames(2, draw);
    driver.click("Да", draw);
    ASSERT_TRUE(app.update_job);
    pass_until_download_ends();
    // A refusal leaves the dialog open with the reason, so the user can try again, and nothing of
    // the quit has begun. The single request shows that there was no retry without a click.
    ASSERT_TRUE(app.dialog);
    EXPECT_TRUE(app.update_error.starts_with("Не удалось скачать")) << app.update_error;
    EXPECT_FALSE(quitting.load());
    EXPECT_EQ(server.requests().size(), 1u);

    server.set_routes({{"/Setup.run", {{"file", (scratch / "served.run").native()}}}});
    driver.frame(draw);
    driver.click("Повторить", draw);
    ASSERT_TRUE(app.update_job);
    // The old error is gone as soon as the retry starts, not only when it succeeds.
    EXPECT_EQ(app.update_error, "");
    pass_until_download_ends();
    // The server counts from its start, so 2 is one request for each attempt.
    EXPECT_EQ(server.requests().size(), 2u) << "one new download";
    EXPECT_FALSE(app.dialog);
    EXPECT_TRUE(quitting.load());
    EXPECT_EQ(capture_stops, 1);
    ASSERT_TRUE(quit_with);
    ASSERT_TRUE(*quit_with);
    EXPECT_EQ(quit_with->value().parent_path(), scratch / "cache" / "Kestrava" / "updates");
    EXPECT_EQ(test::read_bytes(quit_with->value()), installer);
}

}  // namespace
}  // namespace kestrava
