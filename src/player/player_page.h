// The player page: what the central area shows while a file is open. One call
// per full pass draws the header, the picture, the toolbar card, the track
// volumes, the timeline and the save notice, runs the picture side of playback,
// the player's keys and the clip export's start and result, and returns what the
// central area should do afterwards.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/clip_export.h"
#include "player/edit_ranges.h"
#include "player/player.h"

namespace kestrava {

class YouTubeState;

using PageClock = std::chrono::steady_clock;

// The earliest next pass asked for during one pass; none: no request.
struct NextPass {
    std::optional<PageClock::duration> within;

    void ask(PageClock::duration delay) { within = within ? std::min(*within, delay) : delay; }
    void ask_now() { ask(PageClock::duration::zero()); }
};

// The running clip export started from the page.
struct PendingSave {
    std::shared_ptr<ExportProgress> progress;
    std::future<ExportResult> result;
};

struct SaveNotice {
    std::string message;
    std::optional<std::filesystem::path> clip_path;
    bool success = false;
    PageClock::time_point shown_at{};
};

struct ScrubState {
    PageClock::time_point last_seek{};
    double target = 0.0;
    bool was_playing = false;
    double last_target = 0.0;
};

struct PlayerPage {
    explicit PlayerPage(Player opened) : player(std::move(opened)) {}

    std::optional<EditRange> selection;
    std::optional<double> drag_anchor;
    std::optional<double> press_time;
    float press_x = 0.0f;
    Player player;
    std::optional<PendingSave> pending_save;
    std::string upload_title;
    std::optional<SaveNotice> save_notice;
    std::optional<ScrubState> scrub;
    std::optional<PageClock::time_point> link_copied_at;
    bool upload_panel_open = false;
    bool offer_delete = false;
    bool volumes_dirty = false;
};

// What the central area does after the page's pass. A later action of a pass
// replaces an earlier one.
struct PlayerAction {
    enum class Kind {
        None,
        Close,
        Rescan,
        OpenCloudSettings,
        ToggleFullWindow,
        OpenClip,        // path
        ConfirmRecycle,  // path
    };
    Kind kind = Kind::None;
    std::filesystem::path path;

    bool operator==(const PlayerAction&) const = default;
};

// The open file on the linked channel as the header shows it; made from the
// YouTube client each pass when the page has one, empty while no channel is linked.
struct HostedVideo {
    std::optional<std::string> watch_link;  // the file's uploaded video
    std::optional<float> upload_progress;   // an upload of the file runs
    bool can_delete = false;                // the account may delete videos
};

struct PlayerPageInput {
    std::string title;
    std::string ffmpeg;  // empty: none
    std::vector<std::string> encoder_args;
    HostedVideo hosted;
    // The window's YouTube client; none: the header shows `hosted` and the upload
    // panel a client without an account.
    YouTubeState* youtube = nullptr;
    float strip_height = 0.0f;
    bool full_window = false;
    bool overlay_open = false;  // a dialog or the source picker: no keys
};

PlayerAction player_page(PlayerPage& page, PlayerPageInput input, PageClock::time_point now,
                         NextPass& next);

// Empties the page's pending save and gives its result channel; the export goes on.
std::optional<std::future<ExportResult>> take_pending_save(PlayerPage& page);

}  // namespace kestrava
