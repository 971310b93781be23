// The player's upload panel: what the open file's card under the header shows of
// the linked YouTube channel (connect, the upload form, a running upload, a failed
// one, an uploaded file and its removal), the mode it is in, and the header's view
// of the file on the channel. The panel keeps no state: it reads the YouTube client
// and calls its operations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "player/player.h"
#include "player/player_page.h"
#include "youtube/upload_job.h"
#include "youtube/youtube_state.h"

namespace kestrava {

enum class UploadPanelMode : std::uint8_t { NotConnected, Uploading, Uploaded, Failed, Form };

// The mode for a file, and the file's upload job when one is listed (the first one
// whose path equals the file as a path).
struct UploadPanelView {
    UploadPanelMode mode = UploadPanelMode::NotConnected;
    const UploadJob* job = nullptr;
};

UploadPanelView upload_panel_view(const YouTubeState& youtube, const std::filesystem::path& file);

// The header's view of the file: its watch link, a running upload's progress and
// whether the connected account may delete videos.
HostedVideo hosted_video(const YouTubeState& youtube, const std::filesystem::path& file);

// The player holds edits that the file on disk lacks: a cut, a mute or a track
// gain other than 1.
bool holds_edits(const Player& player);

// Draws the panel for one pass. "Подключить" puts OpenCloudSettings into `action`;
// "Отмена" clears `page.upload_panel_open`; the two confirmation buttons clear
// `page.offer_delete`; the form fills an empty `page.upload_title` with the file's
// display title.
void upload_section(YouTubeState& youtube, PlayerAction& action, PlayerPage& page);

// One row: the title field, the privacy choice (a pick becomes the account's) and
// "Загрузить", which starts the upload of `file` under the title as typed.
void upload_form(std::string& title, std::string_view privacy, YouTubeState& youtube,
                 const std::filesystem::path& file);

}  // namespace kestrava
