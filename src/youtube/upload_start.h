// Uploads started by the recording engine: a saved replay handed over for upload.
#pragma once

#include <filesystem>
#include <string>

namespace kestrava {

// Starts the upload of a media file under `title`, returning at once; any thread may
// call it. Without a linked account, or while the list of uploaded files is damaged,
// it shows a Warning toast and starts nothing; otherwise it shows that the upload
// began and queues the job for the window's next pass.
void start_upload_from_engine(const std::filesystem::path& path, const std::string& title);

}  // namespace kestrava
