#include "youtube/reconcile.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "youtube/cloud_index.h"
#include "youtube/process_wide.h"
#include "youtube/service.h"
#include "youtube/upload_tag.h"
#include "youtube/youtube_state.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

void save_list_or_note(UploadedVideos& list, const std::optional<fs::path>& save_path) {
    if (save_path && !save_uploaded_videos(list, *save_path)) uploaded_unsaved = true;
}

PathMatchSet job_path_set(const std::vector<UploadJob>& jobs) {
    PathMatchSet paths;
    paths.reserve(jobs.size());
    for (const UploadJob& job : jobs) paths.insert_path(job.path);
    return paths;
}

}  // namespace

bool record_upload(UploadedVideos& list, const std::optional<fs::path>& save_path,
                   const fs::path& file, std::string_view link, const std::atomic<bool>& cancel,
                   std::string_view channel) {
    if (!link.starts_with(kWatchLinkPrefix)) return false;
    const std::string video_id(link.substr(kWatchLinkPrefix.size()));
    {
        auto videos = list.lock();
        // Checked under the list's lock: forgetting the file sets the flag before
        // it takes this lock, so either nothing is recorded here or its removal
        // comes after.
        if (cancel) return false;
        cloud_index.lock()->insert_or_assign(video_id, std::string(channel));
        save_cloud_index();
        const bool tagged = write_upload_tag(file, video_id, channel);
        videos->insert_or_assign(upload_key(file), Video{video_id, std::string(channel), tagged});
    }
    save_list_or_note(list, save_path);
    return true;
}

bool extract_uploaded_by_id(VideoMap& videos, std::string_view video_id) {
    return std::erase_if(videos, [&](const auto& entry) {
               if (entry.second.id != video_id) return false;
               delete_upload_tag(fs::path(entry.first));
               return true;
           }) > 0;
}

void forget_videos(UploadedVideos& list, const std::optional<fs::path>& save_path,
                   std::string_view video_id) {
    extract_uploaded_by_id(*list.lock(), video_id);
    const bool indexed = cloud_index.lock()->erase(std::string(video_id)) > 0;
    if (indexed) save_cloud_index();
    save_list_or_note(list, save_path);
}

bool extract_moved_uploads(VideoMap& videos, std::string_view video_id,
                           const PathMatchSet& tagged_files, const PathMatchSet& job_paths) {
    return std::erase_if(videos, [&](const auto& entry) {
               const auto& [key, video] = entry;
               if (!video.tagged || video.id != video_id) return false;
               const std::string match = path_match_key(key);
               return !tagged_files.contains_key(match) && !job_paths.contains_key(match);
           }) > 0;
}

void YouTubeState::forget_file(const fs::path& path) {
    // The flags go up before the list is locked, so a worker about to record
    // this file records nothing, and one that already did is undone below.
    for (const UploadJob& job : jobs) {
        if (paths_equal(job.path, path)) *job.cancel = true;
    }
    remove_upload_jobs_for_path(jobs, path);
    delete_upload_tag(path);
    const bool removed = uploaded->lock()->erase(upload_key(path)) > 0;
    if (removed) save_uploaded();
}

void YouTubeState::reconcile_with_library(const fs::path& media_dir,
                                          const std::vector<fs::path>& library_paths,
                                          const std::map<fs::path, UploadTag>& tags) {
    const PathMatchSet job_paths = job_path_set(jobs);
    PathMatchSet tagged_files;
    tagged_files.reserve(tags.size());
    for (const auto& entry : tags) tagged_files.insert_path(entry.first);
    // The library's files by key, with the path to write a missing tag to.
    std::unordered_map<std::string, const fs::path*> library;
    library.reserve(library_paths.size());
    for (const fs::path& path : library_paths) library.emplace(path_match_key_of(path), &path);
    const std::string media_text = path_text(media_dir);

    bool changed = false;
    {
        auto videos = uploaded->lock();
        // Tags the scan found that the list does not hold yet: the file was
        // moved, copied, or its entry was lost.
        for (const auto& [path, tag] : tags) {
            if (job_paths.contains_path(path)) continue;
            std::string key = upload_key(path);
            const auto found = videos->find(key);
            if (found != videos->end() && found->second.id == tag.video_id) continue;
            // Read again: a tag changed since the scan waits for the next one.
            if (read_upload_tag(path) != tag) continue;
            extract_moved_uploads(*videos, tag.video_id, tagged_files, job_paths);
            videos->insert_or_assign(std::move(key), Video{tag.video_id, tag.channel, true});
            changed = true;
        }
        // Entries whose file showed no tag.
        std::vector<std::string> gone;
        for (auto& [key, video] : *videos) {
            const std::string match = path_match_key(key);
            if (job_paths.contains_key(match) || tagged_files.contains_key(match)) continue;
            if (const auto file = library.find(match); file != library.end()) {
                if (video.tagged) {
                    // The tag is gone, so this is not the uploaded file any more.
                    gone.push_back(key);
                } else if (write_upload_tag(*file->second, video.id, video.channel)) {
                    video.tagged = true;
                    changed = true;
                }
            } else if (video.tagged && path_inside_folder(key, media_text)) {
                // Vanished from the media folder. Outside it (the media folder
                // was changed) the scan could not have seen the file.
                gone.push_back(key);
            }
        }
        for (const std::string& key : gone) videos->erase(key);
        changed = changed || !gone.empty();
    }
    if (changed) save_uploaded();
}

}  // namespace kestrava
