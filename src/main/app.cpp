#include "main/app.h"

#include <imgui.h>

#include <cstdio>
#include <exception>
#include <thread>

#include "engine/capture_lifecycle.h"
#include "engine/recovery.h"
#include "engine/replay_save.h"
#include "engine/settings_save.h"
#include "main/session_end.h"
#include "player/export_state.h"
#include "theme/accent.h"
#include "theme/app_icon.h"
#include "theme/palette.h"
#include "theme/style.h"
#include "update/update_check.h"

namespace kestrava {

namespace {

constexpr std::chrono::seconds kHiddenPassPeriod{1};
constexpr std::chrono::seconds kLayoutSaveInterval{5};
constexpr std::chrono::milliseconds kTrayWait{2000};
constexpr std::chrono::milliseconds kDownloadPassPeriod{200};

std::size_t settings_theme(const Engine& engine) {
    return static_cast<std::size_t>(engine.settings.lock()->theme);
}

std::size_t settings_accent(const Engine& engine) {
    return static_cast<std::size_t>(engine.settings.lock()->accent);
}

}  // namespace

std::uint8_t cloak_from_args(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--tray") return 2;
    }
    return 0;
}

std::unique_ptr<App> App::create(AppStart start) {
    auto app = std::make_unique<App>();
    app->window = &start.window;
    app->schedule = &start.schedule;

    app->engine = new_engine();
    // The colour the window shows before its first frame: the theme's background.
    theme_index = settings_theme(*app->engine);
    accent_index = settings_accent(*app->engine);
    if (ImGui::GetCurrentContext() != nullptr) apply_theme_style();
    app->window->set_background(palette_rgb(0));
    sync_autostart(start.autostart_place);
    app->update_download.endpoint = start.update_endpoint;
    app->update_download.data_folder = start.data_folder;
    UpdateCheckOptions check;
    check.endpoint = start.update_endpoint;
    // Until the first pass the window is as the start leaves it: shown, or hidden by
    // --tray; the window loop shows it only after this.
    check.window_hidden = [window = app->window, first_pass = app->first_pass_done,
                           hidden_start = cloak_from_args(start.args) != 0] {
        if (!first_pass->load()) return hidden_start;
        return !window->shown() || window->iconified();
    };
    check.request_pass = [schedule = app->schedule] { schedule->request_pass_now(); };
    start_update_check(std::move(check));
    // Leftover partial files and interrupted recordings, from before this start.
    StartupInputs startup;
    {
        const auto settings = app->engine->settings.lock();
        startup.media_root = settings->out_dir;
        startup.fps = settings->fps;
    }
    startup.cutoff = file_time_now_coarse();
    startup.ffmpeg = app->engine->ffmpeg;
    std::thread([startup = std::move(startup)]() mutable {
        try {
            startup_thread(std::move(startup));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "start-up thread: %s\n", e.what());
        }
    }).detach();
    restart_capture(*app->engine, false);

    UiQueue* queue = &start.queue;
    TraySetup tray;
    tray.icon_folder = start.tray_icon_folder;
    tray.icon_size = 32;
    tray.icon_rgba = render_app_icon(tray.icon_size);
    tray.title = "Kestrava";
    tray.items = {{"show", "Открыть"}, {"save", "Сохранить повтор"}, {"quit", "Выход"}};
    tray.secondary_id = "show";
    tray.on_item = [queue](std::string_view id) {
        if (const auto command = tray_command(id)) queue->post(*command);
    };
    app->tray = start_tray(std::move(tray), kTrayWait);
    if (!app->tray.built) {
        // Without a tray the window stays reachable: closing it minimises it.
        std::fprintf(stderr, "не удалось создать значок в трее (%s)\n", app->tray.problem.c_str());
    }

    // The library tabs, each with its own thumbnail worker and its own copy of the
    // engine's FFmpeg.
    for (GalleryView* view : {&app->replays, &app->clips, &app->recordings, &app->favourites}) {
        *view = GalleryView(app->engine->ffmpeg);
    }
    app->youtube =
        YouTubeState::load(start.data_folder / "youtube.dat", std::move(start.youtube_service));

    const auto now = start.schedule.now();
    app->last_status = {std::string(), now};
    // What the source picker offers; a listing that fails keeps what it found.
    app->windows = list_windows(false);
    app->hotkey_capture_ended = now;
    app->last_scan = now;
    app->scan_started = now;
    app->last_rate_poll = now;
    app->autostart = read_autostart(start.autostart_place).has_value();
    app->cloak = cloak_from_args(start.args);
    app->quit_steps = real_quit_steps([window = app->window] { window->hide(); });
    app->save_replay = [](const std::shared_ptr<Engine>& engine) {
        request_replay_save(engine, false);
    };
    return app;
}

void App::logic() {
    first_pass_done->store(true);
    // Once quitting, the window stays hidden unless it is minimised.
    if (quitting.load() && !minimized && window->shown()) window->hide();
    minimized = window->iconified();

    // The hidden start never maps the window while a tray can bring it back;
    // without one it is mapped as an icon. A show that came meanwhile wins.
    if (cloak == 2) {
        cloak = 1;
        schedule->request_pass_now();
    } else if (cloak == 1) {
        if (!window->shown() && !tray_host()) window->show_iconic();
        cloak = 0;
    }

    if (window->take_close_request()) {
        pause_player();
        if (settings_dirty) {
            settings_dirty = false;
            save_settings(*engine);
        }
        if (tray_host()) {
            window->hide();
        } else {
            window->iconify();
        }
    }

    if (!subclassed) {
        publish_engine(engine);
        subclassed = true;
    }

    take_update_offer();
    pick_up_update_download();

    if (library_changed.exchange(false)) rescan = true;

    if (!window->shown() || window->iconified()) {
        pause_player();
        // A clip save goes on and reports itself in the background.
        hand_over_player_save();
        focused = false;
        // A hotkey capture ends with the window; its end time stays as it was.
        hotkey_capture.reset();
        engine->hotkeys_suspended = false;
        std::string status = engine->status.get();
        if (status != last_status.first) {
            rescan = true;
            last_status.first = std::move(status);
        }
        if (settings_dirty) {
            settings_dirty = false;
            save_settings(*engine);
        }
        // Uploads finished and sign-ins taken while nobody looks.
        youtube.pump();
        schedule->request_pass_within(kHiddenPassPeriod);
    }
}

void App::on_command(UiCommand command) {
    switch (command) {
        case UiCommand::Show:
        case UiCommand::TrayShow:
            if (!quitting.load()) show_main_window();
            break;
        case UiCommand::TraySave:
            if (!quitting.load() && save_replay) save_replay(engine);
            break;
        case UiCommand::TrayQuit:
            // A running clip save still reports itself while the program ends.
            hand_over_player_save();
            quit_app(engine, std::nullopt, quit_steps);
            break;
    }
}

void App::take_update_offer() {
    if (dialog) return;
    if (std::optional<UpdateInfo> info = found_update.take()) {
        dialog = Dialog::UpdateOffer{std::move(*info)};
    }
}

void App::pick_up_update_download() {
    if (!update_job) return;
    std::optional<DownloadResult> result = update_job->result->take();
    if (!result) {
        schedule->request_pass_within(kDownloadPassPeriod);
        return;
    }
    update_job.reset();
    if (!*result) {
        update_error = std::move(result->error());
        return;
    }
    dialog.reset();
    hand_over_player_save();
    quit_app(engine, std::move(**result), quit_steps);
}

void App::show_main_window() {
    if (window->iconified()) {
        window->restore();
    } else {
        window->show();
    }
    window->focus();
    schedule->request_pass_now();
}

std::chrono::nanoseconds App::auto_save_interval() const {
    if (minimized) return std::chrono::nanoseconds::max();
    return kLayoutSaveInterval;
}

std::array<float, 4> App::clear_color() const {
    return {8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 180.0f / 255.0f};
}

}  // namespace kestrava
