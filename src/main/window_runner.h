// The window loop: GLFW and Dear ImGui set up on the main thread, then passes run
// on demand. Each pass runs the application's logic; passes with a visible window
// also draw a frame. Passes come at the requested deadline, on input and window
// events, on a wake from another thread, and once more right after input.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "main/repaint_schedule.h"
#include "main/ui_queue.h"
#include "update/update_endpoint.h"
#include "youtube/service.h"

namespace kestrava {

struct WindowRunnerOptions {
    std::vector<std::string> args;
    std::filesystem::path data_folder;       // imgui.ini lives here
    std::filesystem::path tray_icon_folder;  // the tray's PNG folder
    UpdateEndpoint update_endpoint;          // empty base: no update check
    YouTubeService youtube_service;
    // Runs once the application object exists, with the queue and schedule the loop
    // serves (the second-start listener starts here).
    std::function<void(UiQueue&, RepaintSchedule&)> after_app;
};

// Runs the main window. Returns only when the window system cannot start, with the
// message; the program otherwise ends through the exit wait or the session end.
std::string run_main_window(const WindowRunnerOptions& options);

}  // namespace kestrava
