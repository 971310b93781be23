// The window's YouTube client: the linked account, the uploads of this run, the
// list of uploaded files and the texts the Cloud page shows; loaded once at start
// and stepped once per pass by the pump, the only place where the workers' results
// come in. Used on the UI thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/guarded.h"
#include "youtube/account.h"
#include "youtube/cloud_video.h"
#include "youtube/service.h"
#include "youtube/upload_job.h"
#include "youtube/upload_tag.h"
#include "youtube/uploaded_videos.h"

namespace kestrava {

// A sign-in's one message: the new account or the error text.
using SignInMessage = std::expected<Account, std::string>;
// Filled once by the sign-in worker; the pump takes it.
using SignInChannel = std::shared_ptr<Guarded<std::optional<SignInMessage>>>;

class YouTubeState {
   public:
    // Reads youtube.dat, youtube_videos.json and youtube_cloud.json from the folder
    // of `account_path`; never fails, problems end up in the fields. The first load
    // publishes the list (unless damaged) and the service.
    static YouTubeState load(const std::filesystem::path& account_path, YouTubeService service);

    // Not connected, nothing loaded and nothing published: the place a load fills.
    YouTubeState() = default;
    YouTubeState(YouTubeState&&) noexcept = default;
    YouTubeState& operator=(YouTubeState&&) noexcept = default;
    YouTubeState(const YouTubeState&) = delete;
    YouTubeState& operator=(const YouTubeState&) = delete;
    ~YouTubeState() = default;

    // Takes the queued engine uploads, the problem details and a finished sign-in,
    // and retries an owed list save at most every 10 s. True while something runs
    // that the window should look at again within 250 ms.
    bool pump();

    // Queries, many times per pass.
    bool is_uploaded(const std::filesystem::path& path) const;
    std::optional<std::string> watch_link_for_file(const std::filesystem::path& path) const;
    bool is_uploading(const std::filesystem::path& path) const;
    // Some removal of the file's upload is running (file_upload_delete.cpp).
    bool is_deleting_file(const std::filesystem::path& path) const;
    // Cloud index entries of the connected channel; 0 when not connected.
    std::size_t cloud_count() const;
    bool signing_in() const { return sign_in.has_value(); }

    // Makes the text the connected account's upload privacy and saves youtube.dat;
    // nothing while not connected.
    void set_privacy(std::string privacy);
    // Writes the list now unless it is damaged; a failure is kept in list_problem
    // and retried by the pump.
    void save_uploaded();
    // Writes youtube.dat; a failure goes to error_text.
    void save_account();

    // Sign-in and sign-out (sign_in.cpp).
    void start_sign_in();
    void cancel_sign_in();
    void disconnect();

    // Starts uploading a file with a title (upload_jobs.cpp).
    void start_upload(const std::filesystem::path& path, const std::string& title);

    // The connected account carries this owner mark (see owner_mark).
    bool connected_as(std::string_view owner) const;

    // The Cloud list (cloud_list.cpp): starts a fetch of the connected channel's
    // videos with thumbnails reduced to `thumbnail_size`, unless one of this
    // account is pending; nothing while not connected.
    void refresh_cloud_list(ThumbnailSize thumbnail_size = {});

    // A rename or delete from the Cloud list (cloud_edit.cpp); nothing while not
    // connected, while another one runs, or for an id that is not usable.
    void rename_cloud_video(const std::string& video_id, const std::string& title);
    void delete_cloud_video(const std::string& video_id);

    // Deletes the video of a library file's upload from the channel
    // (file_upload_delete.cpp); nothing while not connected, for a file without an
    // entry, or for one uploaded to another channel.
    void delete_file_upload(const std::filesystem::path& path);

    // Keeping the list in step with the files (reconcile.cpp): a file gone from the
    // library, and a finished scan's files and their tags.
    void forget_file(const std::filesystem::path& path);
    void reconcile_with_library(const std::filesystem::path& media_dir,
                                const std::vector<std::filesystem::path>& library_paths,
                                const std::map<std::filesystem::path, UploadTag>& tags);

    YouTubeService service;
    std::optional<Account> account;
    std::filesystem::path account_path;
    std::filesystem::path videos_path;
    std::string privacy_when_disconnected{kDefaultPrivacy};
    std::optional<SignInChannel> sign_in;
    std::shared_ptr<std::atomic<bool>> sign_in_cancel = std::make_shared<std::atomic<bool>>(false);
    std::string error_text;
    std::vector<UploadJob> jobs;
    UploadedVideosHandle uploaded = std::make_shared<UploadedVideos>();
    bool list_damaged = false;
    std::string list_problem;
    std::chrono::steady_clock::time_point last_save{};
    std::string problems_log;

    // Running removals of files' uploads, in the order they started.
    std::vector<FileDeleteJob> file_deletes;
    // The Cloud list's rows and its last error text.
    std::vector<CloudVideo> cloud_videos;
    std::string cloud_error;
    // The one running rename or delete from the Cloud list.
    std::optional<CloudVideoJob> cloud_job;
    // The running list fetch.
    std::optional<CloudListFetch> list_fetch;
    // The list fetch's time limits and test hook.
    CloudFetchSettings cloud_fetch_settings;

   private:
    // Per-pass steps: finished removals of files' uploads (file_upload_delete.cpp),
    // the list fetch's outcome (cloud_list.cpp) and the rename or delete's outcome
    // (cloud_edit.cpp).
    void take_file_delete_outcomes();
    void take_cloud_list_outcome();
    void take_cloud_job_outcome();
};

// The mark a job carries of the account that started it: its channel id, else its
// channel title.
std::string owner_mark(const Account& account);

// Removes, keeping the order of the rest, every row of the id (byte for byte).
void remove_cloud_videos_by_id(std::vector<CloudVideo>& videos, std::string_view video_id);

}  // namespace kestrava
