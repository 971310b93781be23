// Uploads started by the recording engine: a saved replay handed over for upload.
#pragma once

#include <filesystem>

namespace kestrava {

// Starts the upload of a media file, returning at once; any thread may call it. While
// no account can be linked to this program it shows the Warning toast that YouTube is
// not connected and starts nothing. True when the request was handled (shown or
// queued).
bool start_upload_from_engine(const std::filesystem::path& path);

}  // namespace kestrava
