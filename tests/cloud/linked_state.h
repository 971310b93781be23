// A client state linked to an account at the stand-in for Google, for the tests of
// the Cloud list's edits: its data folder and media files in scratch, uploaded files
// recorded with their tags, rows put in by hand, and pumping until its jobs ended.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch.h"
#include "tools/fake_google_server.h"
#include "youtube/youtube_state.h"

namespace kestrava::test {

inline constexpr std::string_view kChannelId = "UC1";

// The linked account: channel "Канал" (kChannelId), refresh token "rt-0", with the
// permission to manage videos unless `scope` says otherwise.
Account linked_account(std::string scope = "openid https://www.googleapis.com/auth/youtube");

// A stand-in rule answering `when` ("delete", "rename", ...) with `status` and the
// Data API's error object of `message` and `reason`.
std::string error_rule(std::string_view when, int status, std::string_view message,
                       std::string_view reason);

// A row of the Cloud list with a kept snippet holding its title.
CloudVideo cloud_row(std::string id, std::string title);

// Pumps every 20 ms until the pump reports nothing running; false after 30 s.
bool settle_state(YouTubeState& state);

class LinkedState {
   public:
    // `options` go to the stand-in; its refresh token is the account's.
    explicit LinkedState(std::vector<std::string> options = {});

    ScratchDir scratch;
    FakeGoogle google;
    YouTubeState state;

    std::filesystem::path data() const { return scratch / "data"; }
    // A media file in scratch with a metadata attribute, recorded in `into` (this
    // state unless given) as the upload of `video_id` to `channel`: the list's
    // entry, the cloud index and the file's tag.
    std::filesystem::path uploaded_file(std::string_view name, std::string_view video_id,
                                        std::string_view channel = kChannelId);
    std::filesystem::path uploaded_file(YouTubeState& into, std::string_view name,
                                        std::string_view video_id,
                                        std::string_view channel = kChannelId);
    bool settle() { return settle_state(state); }
    // The requests of one method to the videos endpoint.
    std::size_t requests(std::string_view method) const;
};

// The file's user.lanternal.meta attribute; empty when it has none.
std::string meta_attribute(const std::filesystem::path& file);

}  // namespace kestrava::test
