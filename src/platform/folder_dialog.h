// The desktop's folder chooser: GTK's native file chooser in folder mode, shown on
// the GTK thread without blocking the caller.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kestrava {

struct FolderDialogRequest {
    std::string title;
    // The chooser opens here when it is an existing folder.
    std::filesystem::path start;
};

// Called on the GTK thread with the chosen folder, or none when the chooser was
// cancelled or closed.
using FolderDialogDone = std::function<void(std::optional<std::filesystem::path>)>;

// Shows a modal, local-only chooser with "Выбрать" and "Отмена". False (and `done` is
// never called) when GTK is not running.
bool pick_folder(FolderDialogRequest request, FolderDialogDone done);

}  // namespace kestrava
