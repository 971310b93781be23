// The library and the records of uploaded files: each applied scan brings the
// records in line with the files it found, the automatic cleanup keeps uploaded
// files, and a file moved to the trash stops its upload and loses its record.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "youtube/cloud_index.h"
#include "youtube/reconcile.h"
#include "youtube/upload_tag.h"
#include "youtube/uploaded_videos.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::stamp_days_ago;

struct LibraryUploads : test::LibraryFixture {
    fs::path data;

    void SetUp() override {
        LibraryFixture::SetUp();
        data = scratch / "data";
        fs::create_directories(data);
        YouTubeService service;
        service.now = [] { return std::chrono::steady_clock::now(); };
        service.sleep = [](std::chrono::milliseconds) {};
        service.protect_place = ProtectPlace{scratch / "key", {scratch / "machine-id"}};
        app.youtube = YouTubeState::load(data / "youtube.dat", std::move(service));
    }

    // youtube_videos.json's paths as saved.
    std::vector<std::string> saved_paths() const {
        std::vector<std::string> paths;
        auto list = deserialize_uploaded_videos(test::read_bytes(data / "youtube_videos.json"));
        EXPECT_TRUE(list.has_value());
        if (list) {
            for (const auto& entry : *list) paths.push_back(entry.first);
        }
        return paths;
    }
};

TEST_F(LibraryUploads, ScansCarryTheRecordsAlongWithTheFiles) {
    const std::string name = "replay_" + stamp_days_ago(1) + ".mp4";
    const fs::path file = add_file("Replays", name);
    ASSERT_TRUE(write_upload_tag(file, "abc", "UC1"));
    const fs::path plain = add_file("Clips", "clip_" + stamp_days_ago(2) + ".mp4");

    scan();
    EXPECT_EQ(app.lookup_upload_for_item(file), "https://youtu.be/abc");
    EXPECT_TRUE(app.is_uploaded_or_uploading(file));
    EXPECT_FALSE(app.is_uploaded_or_uploading(plain));
    EXPECT_EQ(saved_paths(), std::vector<std::string>{file.string()});

    // Moved by hand to another month's folder: the tag goes along, so the record does.
    const fs::path moved = media / "Replays" / "2000-01" / name;
    fs::create_directories(moved.parent_path());
    fs::rename(file, moved);
    app.rescan = true;
    scan();
    EXPECT_EQ(app.lookup_upload_for_item(moved), "https://youtu.be/abc");
    EXPECT_FALSE(app.is_uploaded_or_uploading(file));
    EXPECT_EQ(saved_paths(), std::vector<std::string>{moved.string()});
}

TEST_F(LibraryUploads, CleanupKeepsUploadedFilesAndTrashingForgetsThem) {
    const fs::path uploaded =
        add_file("Replays", "replay_" + stamp_days_ago(40) + ".mp4", 1000, std::nullopt, 40);
    const fs::path other =
        add_file("Replays", "replay_" + stamp_days_ago(41) + ".mp4", 1000, std::nullopt, 41);
    const std::atomic<bool> cancel{false};
    ASSERT_TRUE(record_upload(*app.youtube.uploaded, app.youtube.videos_path, uploaded,
                              "https://youtu.be/kept", cancel, "UC1"));
    {
        auto s = app.engine->settings.lock();
        s->cleanup_on = true;
        s->cleanup_days = 30;
        s->cleanup_replays = true;
    }
    scan();
    EXPECT_TRUE(in_trash(other));
    EXPECT_TRUE(fs::exists(uploaded));

    // An upload of the same file running again when it goes to the trash.
    app.youtube.jobs.push_back(UploadJob{.path = uploaded});
    const auto job_cancel = app.youtube.jobs.back().cancel;
    EXPECT_EQ(app.recycle_items({uploaded}), 1u);
    EXPECT_TRUE(in_trash(uploaded));
    EXPECT_TRUE(*job_cancel);
    EXPECT_TRUE(app.youtube.jobs.empty());
    EXPECT_FALSE(app.is_uploaded_or_uploading(uploaded));
    EXPECT_TRUE(saved_paths().empty());
    EXPECT_TRUE(cloud_index.lock()->contains("kept")) << "the video is still on the channel";
}

}  // namespace
}  // namespace kestrava
