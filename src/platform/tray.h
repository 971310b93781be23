// The tray icon: an Ayatana AppIndicator (StatusNotifierItem) with a menu, built on
// the GTK thread. Its icon is a PNG we write; menu choices are handed to a callback
// by id. Whether a StatusNotifier host is there to show it is kept current.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

struct TrayMenuItem {
    std::string id;
    std::string label;
};

struct TraySetup {
    std::filesystem::path icon_folder;    // the PNG goes here as kestrava-tray.png
    std::vector<std::uint8_t> icon_rgba;  // straight RGBA, rows from the top
    int icon_size = 0;
    std::string title;
    std::vector<TrayMenuItem> items;
    std::string secondary_id;  // the item a middle click activates
    // Runs on the GTK thread; must only hand the id on.
    std::function<void(std::string_view id)> on_item;
};

// Writes the icon as a PNG through a temporary file and rename.
bool write_tray_png(const std::filesystem::path& file, const std::vector<std::uint8_t>& rgba,
                    int size);

struct TrayStatus {
    bool built = false;  // the indicator exists
    // A StatusNotifier host is there now; kept current while the program runs.
    std::shared_ptr<std::atomic<bool>> host = std::make_shared<std::atomic<bool>>(false);
    std::string problem;  // why the indicator was not built
};

// Builds the indicator on the GTK thread (starting GTK when needed) and waits at
// most `limit` for it and the first host answer.
TrayStatus start_tray(TraySetup setup, std::chrono::milliseconds limit);

}  // namespace kestrava
