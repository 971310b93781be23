/*
 * Holds the window's side of the YouTube link: the account, the list of uploaded files and the
 * running work. load reads everything from disk and publishes copies or shared handles for other
 * threads. pump is then called repeatedly to collect what workers and the engine left behind, and
 * to retry a failed save. The queries lock the shared list or cloud index for each call, while the
 * jobs vector has no lock of its own.
 */
#include "youtube/youtube_state.h"

#include <fmt/format.h>

#include "platform/text.h"
#include "youtube/cloud_index.h"
#include "youtube/path_match.h"
#include "youtube/process_wide.h"

namespace kestrava {
namespace {

// Also serves as a marker: save_uploaded recognises its own earlier message by this beginning.
constexpr std::string_view kSaveFailure = "Не удалось сохранить список загруженных роликов";
constexpr auto kSaveRetry = std::chrono::seconds(10);

// The channel of an entry may be shown to this account: no account, no channel
// recorded, or the account's id or title.
bool channel_matches(const std::optional<Account>& account, const std::string& channel) {
    return !account || channel.empty() || channel == account->channel_id ||
           channel == account->channel;
}

// Adds the list's video ids missing from the index read from the cloud file,
// publishes the index and its path, and saves it when something was added.
void load_cloud_index(const std::filesystem::path& account_path, UploadedVideos& uploaded) {
    // Stays locked to the end of the function, with cloud_index locked inside it. Code that needs
    // both must take them in this order, or two threads can block each other.
    const auto list = uploaded.lock();
    const std::filesystem::path path = cloud_file_path(account_path);
    LoadedCloud loaded = read_cloud_file(path);
    bool added = false;
    for (const auto& [key, video] : *list) {
        // try_emplace stands left of the "or" so that it runs for every entry; the other way
        // round, the first addition would stop the rest. An id already in the index keeps its
        // channel.
        added = loaded.index.try_emplace(video.id, video.channel).second || added;
    }
    {
        auto index = cloud_index.lock();
        for (auto& [id, channel] : loaded.index) index->insert_or_assign(id, std::move(channel));
    }
    // Set before the save, because save_cloud_index takes no arguments and can work only from what
    // is published. A bad cloud file leaves no path.
    cloud_index_path.set(loaded.bad ? std::nullopt : std::optional(path));
    if (added) save_cloud_index();
}

}  // namespace

YouTubeState YouTubeState::load(const std::filesystem::path& account_path, YouTubeService service) {
    YouTubeState state;
    state.service = std::move(service);
    state.account_path = account_path;
    state.account = read_account_file(account_path, state.service.protect_place);
    state.videos_path = uploaded_videos_path(account_path);

    LoadedVideos loaded = load_uploaded_videos(state.videos_path);
    state.list_problem = std::move(loaded.problem);
    state.list_damaged = loaded.damaged;
    state.uploaded = std::make_shared<UploadedVideos>(std::move(loaded.videos));
    // A damaged list stays unpublished, which is how start_upload_from_engine knows to refuse.
    if (!state.list_damaged) publish_uploaded({state.uploaded, state.videos_path});
    publish_youtube_service(state.service);
    current_account.set(state.account);

    // Needs the list in place, since its ids complete the cloud index.
    load_cloud_index(account_path, *state.uploaded);
    state.last_save = state.service.now();
    return state;
}

// Takes in finished work without waiting for what still runs. Returns true while a fetch, a cloud
// job, a sign-in, a file deletion or an upload is under way.
bool YouTubeState::pump() {
    // Uploads the engine started: each replaces the jobs of its file.
    {
        auto queue = engine_upload_queue.lock();
        for (UploadJob& job : *queue) {
            remove_upload_jobs_for_path(jobs, job.path);
            jobs.push_back(std::move(job));
        }
        queue->clear();
    }

    // The exchange takes the text and empties it in one step, so a problem reported at the same
    // moment is kept for this pass or the next.
    const std::string problems = pending_problems.exchange({});
    if (!problems.empty()) {
        if (!problems_log.empty()) problems_log += '\n';
        problems_log += problems;
    }

    if (sign_in) {
        // An empty message means the sign-in is still going on, and it is asked again on the next
        // pass.
        std::optional<SignInMessage> message = (*sign_in)->exchange(std::nullopt);
        if (message) {
            sign_in.reset();
            if (!*message) {
                error_text = std::move(message->error());
            } else {
                Account& signed_in = **message;
                // Entries recorded under the channel's title are moved to its id now that it is
                // known: "My channel" becomes "UC1". Without an id there is nothing to move to.
                if (!signed_in.channel_id.empty()) {
                    bool changed = false;
                    {
                        // The inner block releases the list before save_uploaded, which locks it
                        // again.
                        auto list = uploaded->lock();
                        for (auto& [key, video] : *list) {
                            if (video.channel == signed_in.channel) {
                                video.channel = signed_in.channel_id;
                                changed = true;
                            }
                        }
                    }
                    if (changed) save_uploaded();
                }
                // Published before the next line moves the account's contents away.
                current_account.set(signed_in);
                account = std::move(signed_in);
                // Cleared before the save, because save_account may put a fresh error there that
                // must stay visible.
                error_text.clear();
                save_account();
            }
        }
    }

    take_file_delete_outcomes();

    if (!list_damaged && uploaded_unsaved.load()) {
        const auto now = service.now();
        // A clock value not past last_save counts as no wait rather than a negative one.
        const auto waited =
            now > last_save ? now - last_save : std::chrono::steady_clock::duration{};
        if (waited > kSaveRetry) {
            // Set before the outcome is known, so a save that keeps failing is tried about every
            // ten seconds and not on every pass.
            last_save = now;
            save_uploaded();
        }
    }

    take_cloud_list_outcome();
    take_cloud_job_outcome();

    if (list_fetch || cloud_job || sign_in || !file_deletes.empty()) return true;
    for (const UploadJob& job : jobs) {
        if (job.running()) return true;
    }
    return false;
}

namespace {

// The list's entry for a file. A path whose bytes are valid UTF-8 is its own key,
// so the many per-pass lookups of the library's tiles make no copy of it.
VideoMap::const_iterator find_upload(const VideoMap& list, const std::filesystem::path& path) {
    // The returned iterator points into the list, so the caller must hold the lock until it has
    // finished with it.
    const std::string_view bytes = path.native();
    return is_valid_utf8(bytes) ? list.find(bytes) : list.find(upload_key(path));
}

}  // namespace

std::string owner_mark(const Account& account) {
    return account.channel_id.empty() ? account.channel : account.channel_id;
}

bool YouTubeState::connected_as(std::string_view owner) const {
    // Once the account's id is known, an owner noted by title no longer matches.
    return account && owner_mark(*account) == owner;
}

void remove_cloud_videos_by_id(std::vector<CloudVideo>& videos, std::string_view video_id) {
    std::erase_if(videos, [video_id](const CloudVideo& video) { return video.id == video_id; });
}

bool YouTubeState::is_uploaded(const std::filesystem::path& path) const {
    const auto list = uploaded->lock();
    return find_upload(*list, path) != list->end();
}

std::optional<std::string> YouTubeState::watch_link_for_file(
    const std::filesystem::path& path) const {
    const auto list = uploaded->lock();
    const auto found = find_upload(*list, path);
    // An entry of another channel gives no link, though is_uploaded still says yes; start_upload
    // tells the two cases apart this way.
    if (found == list->end() || !channel_matches(account, found->second.channel)) {
        return std::nullopt;
    }
    return watch_link(found->second.id);
}

bool YouTubeState::is_uploading(const std::filesystem::path& path) const {
    for (const UploadJob& job : jobs) {
        // The first job with this path decides, and later ones are not looked at.
        if (paths_equal(job.path, path)) return job.running();
    }
    return false;
}

std::size_t YouTubeState::cloud_count() const {
    if (!account) return 0;
    const auto index = cloud_index.lock();
    std::size_t count = 0;
    for (const auto& [id, channel] : *index) {
        // Entries without a recorded channel count for whichever account is linked.
        if (channel_matches(account, channel)) ++count;
    }
    return count;
}

void YouTubeState::set_privacy(std::string privacy) {
    if (!account) return;
    account->privacy = std::move(privacy);
    save_account();
    // Publishing the change lets later engine uploads use it; those already running keep their own
    // copy.
    current_account.set(account);
}

void YouTubeState::save_uploaded() {
    if (list_damaged) return;
    // Lowered before the write: a change flagged during the write raises it again, and lowering it
    // afterwards would lose that.
    uploaded_unsaved.store(false);
    if (save_uploaded_videos(*uploaded, videos_path)) {
        // Only a save failure is cleared by a successful save; a problem found while loading stays
        // on show.
        if (list_problem.starts_with(kSaveFailure)) list_problem.clear();
        return;
    }
    // Raised again so that pump retries the save later.
    uploaded_unsaved.store(true);
    list_problem = fmt::format("{} в {}", kSaveFailure, path_text(videos_path));
}

void YouTubeState::save_account() {
    if (!account) return;
    if (auto written = write_account_file(*account, account_path, service.protect_place);
        !written) {
        error_text = std::move(written.error());
    }
}

}  // namespace kestrava
