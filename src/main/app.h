// The application object of the main window: it owns the engine handle and the
// state of the window's pages, builds the program's background work when it is
// made, and is called by the window loop in every pass (logic) and in every pass
// with a visible window (ui).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/window_list.h"
#include "gallery/gallery_view.h"
#include "gallery/library_scan.h"
#include "main/dialog.h"
#include "main/folder_pick.h"
#include "main/frame_jobs.h"
#include "main/hotkey_capture.h"
#include "main/quit.h"
#include "main/repaint_schedule.h"
#include "main/ui_queue.h"
#include "main/window_port.h"
#include "platform/autostart.h"
#include "platform/keys.h"
#include "platform/tray.h"
#include "player/player_page.h"
#include "sources/source_picker.h"
#include "theme/texture.h"
#include "update/update_download.h"
#include "update/update_endpoint.h"
#include "update/update_info.h"
#include "youtube/service.h"
#include "youtube/youtube_state.h"

namespace kestrava {

// What the About page shows that is made at run time, once per run: the icon and
// the word FFmpeg gives as its version ("не найден" without one).
struct AboutInfo {
    Texture icon;
    std::string ffmpeg_version;
};

// An audio input device: its key and its friendly name.
using AudioDeviceChoice = std::pair<std::string, std::string>;

// The hidden-start state from the command line: 2 when an argument after the
// program's path is exactly "--tray", else 0.
std::uint8_t cloak_from_args(const std::vector<std::string>& args);

// What the window loop hands over when the application object is made.
struct AppStart {
    WindowPort& window;
    RepaintSchedule& schedule;
    UiQueue& queue;
    std::vector<std::string> args;
    std::filesystem::path tray_icon_folder;  // the tray's PNG folder
    std::filesystem::path data_folder;       // downloads fall back to its "updates"
    UpdateEndpoint update_endpoint;          // empty base: no update check
    YouTubeService youtube_service = default_youtube_service();
    AutostartPlace autostart_place = autostart_place_from_process();
};

struct App {
    using Clock = std::chrono::steady_clock;

    // The window and the loop's schedule; they outlive the App.
    WindowPort* window = nullptr;
    RepaintSchedule* schedule = nullptr;

    // Resource fields, declared in the reverse of the order they are released.
    TrayStatus tray;
    std::string scanned_root;
    std::vector<std::filesystem::path> retitled;
    std::vector<std::pair<std::filesystem::path, Clock::time_point>> recycled;
    // The running library scan, until its result is taken.
    std::optional<std::future<ScanResult>> scan_job;
    std::string update_error;
    std::optional<UpdateJob> update_job;
    std::optional<Dialog> dialog;
    // The YouTube link: loaded from the data folder when the App is made.
    YouTubeState youtube;
    std::optional<PendingOpen> pending_open;
    // The open file's player page; none while the library is shown.
    std::optional<PlayerPage> player;
    // The library tabs; App::create gives them the engine's FFmpeg.
    GalleryView favourites{std::nullopt};
    GalleryView recordings{std::nullopt};
    // The Cloud rows' thumbnails by video id, made when a row is first drawn with its
    // picture and kept for the run.
    std::map<std::string, Texture> cloud_thumbs;
    GalleryView clips{std::nullopt};
    GalleryView replays{std::nullopt};
    std::vector<WindowInfo> windows;
    std::vector<AudioDeviceChoice> audio_devices;
    std::shared_ptr<Engine> engine;
    // Made by the About page's first drawing; its texture goes before the window.
    std::optional<AboutInfo> about_info;
    std::optional<HotkeyCapture> hotkey_capture;
    // The open "Что записывать" picker; dropping it stops its preview thread.
    std::optional<SourcePicker> source_picker;
    // The Storage page's folder chooser and its answer.
    FolderPickOwner folder_pick;
    std::pair<std::string, Clock::time_point> last_status;
    // Where "Запускать вместе с системой" writes its entry.
    AutostartPlace autostart_place;
    // The keyboard as the hotkey capture reads it, on a connection of its own.
    std::unique_ptr<KeyState> keys = std::make_unique<KeyState>();

    // Plain flags, times and counters.
    std::pair<bool, double> ring_rate{false, 0.0};
    Clock::time_point hotkey_capture_ended;
    Clock::time_point last_scan;
    Clock::time_point scan_started;
    Clock::time_point last_rate_poll;
    std::uint64_t tab = 0;
    bool subclassed = false;
    bool autostart = false;
    bool fullscreen = false;
    bool rescan = true;
    bool settings_dirty = false;
    bool focused = false;
    bool minimized = false;
    std::uint8_t settings_page = 0;
    std::uint8_t cloak = 0;

    // What the tray's "Выход" and a quit from an update do after the flag.
    QuitSteps quit_steps;
    // Set by the first pass; the update check reads it from its own thread.
    std::shared_ptr<std::atomic<bool>> first_pass_done = std::make_shared<std::atomic<bool>>(false);
    // Where an accepted update is downloaded from and to.
    DownloadOptions update_download;

    // The tray's "Сохранить повтор".
    std::function<void(const std::shared_ptr<Engine>&)> save_replay;

    // Moves the files to the trash and notes each moved one with the time; returns
    // how many moved.
    std::size_t recycle_items(const std::vector<std::filesystem::path>& paths);
    // Drops what the window remembers of files that are gone: their items leave the
    // kind views, their new titles are forgotten, each is noted with the time so
    // that a scan begun before does not bring it back, and the YouTube client
    // forgets each one no longer at its path; asks for a rescan.
    void forget_removed_files(const std::vector<std::filesystem::path>& paths);

    // The watch link of a library file's upload; none when it has none or went to
    // another channel than the linked one.
    std::optional<std::string> lookup_upload_for_item(const std::filesystem::path& path) const;
    // The file is uploaded or being uploaded (the automatic cleanup keeps it).
    bool is_uploaded_or_uploading(const std::filesystem::path& path) const;

    // Builds the application object with its engine, capture, tray and the rest.
    static std::unique_ptr<App> create(AppStart start);

    // Every pass, also while the window is hidden.
    void logic();
    // Passes with a visible window, after logic, between the frame's start and end.
    void ui();
    // A command from the tray or a second start.
    void on_command(UiCommand command);

    // How often the window's layout memory may be written: 5 s, never while minimised.
    std::chrono::nanoseconds auto_save_interval() const;
    // Straight RGBA in 0..1.
    std::array<float, 4> clear_color() const;
    // The window starts unmapped (a --tray start).
    bool starts_hidden() const { return cloak != 0; }
    // A StatusNotifier host shows the tray icon now.
    bool tray_host() const { return tray.built && tray.host && tray.host->load(); }

    // A found update becomes the pending dialog when no other dialog is pending.
    void take_update_offer();
    // The offer accepted (again): a new download replaces any earlier one and clears
    // the last error.
    void accept_update(const UpdateInfo& info);
    // Takes the download's result, if there is one: an error stays for the dialog, an
    // installer closes the dialog and quits so that the exit wait runs it.
    void pick_up_update_download();

    // Takes the player page out and ends it (its playback and waveform stop);
    // returns the result channel of the clip save it had running, if any.
    std::optional<std::future<ExportResult>> close_player();
    // close_player, with a running clip save handed to the background.
    void leave_player();
    // The page's running clip save goes on in the background and reports itself
    // there; the page stays.
    void hand_over_player_save();
    // Pauses a playing player page.
    void pause_player();

    // Restores or shows the window, focuses it and asks for a pass at once.
    void show_main_window();
};

}  // namespace kestrava
