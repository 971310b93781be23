/*
 * Drops upload handles by file path, in place; a dropped handle's cancel flag is not touched.
 */
#include "youtube/upload_job.h"

#include "youtube/path_match.h"

namespace kestrava {

void remove_upload_jobs_for_path(std::vector<UploadJob>& jobs, const std::filesystem::path& path) {
    std::erase_if(jobs, [&](const UploadJob& job) { return paths_equal(job.path, path); });
}

}  // namespace kestrava
