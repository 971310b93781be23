// The application object with a media folder of its own on the test desktop: files
// named for days before today, with records and last-write times, the App's scan
// steps run until a scan's answer is in, and what went to the desktop's trash.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "desktop_env.h"
#include "gallery/gallery_view.h"
#include "gallery/local_stamp.h"
#include "gallery/meta.h"
#include "main/library_scans.h"
#include "platform/file_time.h"
#include "support/notify_capture.h"

namespace kestrava::test {

// The stamp of this moment `days` days ago, "2024-03-09_18-05-07".
inline std::string stamp_days_ago(int days) {
    return local_stamp(file_time_now() -
                       static_cast<FileTime>(days) * 86400 * kFileTimeTicksPerSecond);
}

struct LibraryFixture : AppFixture {
    fs::path media;
    NotifyCapture notes;

    void SetUp() override {
        AppFixture::SetUp();
        reset_last_cleanup();
        media =
            shell_desktop().files / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(media);
        set_out_dir(media);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(media, ignored);
        reset_last_cleanup();
        AppFixture::TearDown();
    }

    Settings settings() const { return app.engine->settings.get(); }
    void set_out_dir(const fs::path& folder) {
        app.engine->settings.lock()->out_dir = folder.string();
    }

    // A media file of `size` bytes under media/<folder>/<month of the stamp>/, with a
    // record when given and its last-write time `modified_days_ago` days back.
    fs::path add_file(const std::string& folder, const std::string& name, std::size_t size = 1000,
                      std::optional<Meta> meta = std::nullopt, int modified_days_ago = 0) {
        const std::string stamp = name.substr(name.find('_') + 1, 19);
        const fs::path path = media / folder / stamp.substr(0, 7) / name;
        write_bytes(path, std::string(size, 'v'));
        if (meta) {
            EXPECT_TRUE(write_meta(path, *meta));
        }
        const FileTime when = file_time_now() - static_cast<FileTime>(modified_days_ago) * 86400 *
                                                    kFileTimeTicksPerSecond;
        const timespec times[2] = {timespec_from_file_time(when), timespec_from_file_time(when)};
        EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }

    // Waits (up to 60 s on a busy machine) until the running scan has answered.
    void wait_for_scan() const {
        ASSERT_TRUE(app.scan_job.has_value());
        ASSERT_EQ(app.scan_job->wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }
    // Starts a scan as a pass would and applies its answer.
    void scan(bool text_focus = false) {
        const Settings working = settings();
        start_library_scan(app, working, text_focus);
        wait_for_scan();
        poll_library_scan(app, working);
        ASSERT_FALSE(app.scan_job.has_value());
    }

    static std::vector<fs::path> paths(const GalleryView& view) {
        std::vector<fs::path> out;
        for (const LibraryItem& item : view.items()) out.push_back(item.path);
        return out;
    }
    static bool in_trash(const fs::path& path) {
        const fs::path trash = shell_desktop().data_home / "Trash";
        return fs::exists(trash / "files" / path.filename()) &&
               fs::exists(trash / "info" / (path.filename().string() + ".trashinfo"));
    }
    std::vector<std::string> toast_texts() const {
        std::vector<std::string> out;
        for (const ToastRequest& toast : notes.toasts()) out.push_back(toast.text);
        return out;
    }
};

}  // namespace kestrava::test
