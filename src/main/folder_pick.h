// The Storage page's folder chooser as the window runs it: one chooser at a time on
// the GTK thread, its answer kept until the next full pass applies it to the working
// copy of the settings (also when the settings window was closed meanwhile).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/settings.h"
#include "main/settings_page_rules.h"

namespace kestrava {

struct App;

// Shared by the window and the chooser's answer.
struct FolderPickSlot {
    std::mutex mutex;
    bool open = false;                 // a chooser is shown
    std::optional<FolderPick> answer;  // waiting for the next pass
};

// Opens the chooser for `out_dir`; the answer wakes the loop. With GTK down the
// answer is a chooser that could not be shown.
void start_folder_pick(App& app, const std::string& out_dir);
// Whether a chooser is shown now.
bool folder_pick_open(const App& app);
// Applies an answer that arrived to `working`: a new out_dir, or a warning toast.
void take_folder_pick(App& app, Settings& working);

}  // namespace kestrava
