// The picker's records, free of I/O: the keys of its images, the results of the
// preview thread, the cards of both tabs, the user's choice and what it does to
// the settings, and the one-window-per-program filter.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/monitor.h"
#include "engine/settings.h"
#include "engine/window_list.h"

namespace kestrava {

// The name of one image of the picker: a window's still, a program's icon (by the
// program's full path) or a monitor's still (by its index in the engine's list).
struct PreviewKey {
    enum class Kind : std::uint8_t { Window, Exe, Monitor };
    Kind kind = Kind::Window;
    std::uint64_t number = 0;  // the window id or the monitor index
    std::string path;          // the program path of an Exe key

    static PreviewKey window(std::uint32_t id) { return {Kind::Window, id, {}}; }
    static PreviewKey exe(std::string program) { return {Kind::Exe, 0, std::move(program)}; }
    static PreviewKey monitor(std::size_t index) { return {Kind::Monitor, index, {}}; }

    auto operator<=>(const PreviewKey&) const = default;
    bool operator==(const PreviewKey&) const = default;
};

// One result of the preview thread: 384 × 216 stills (width 384) or 32 × 32 icons
// (width 32), RGBA; no bytes when no image could be made.
struct SourcePreview {
    PreviewKey key;
    std::uint32_t width = 0;
    std::vector<std::uint8_t> rgba;
};

// The result's byte count fits its width: 331,776 bytes for a still, 4,096 for an
// icon. Anything else is treated as no image.
bool preview_usable(const SourcePreview& preview);

// What the user picked.
struct ChooseWindow {
    std::string exe;
    bool operator==(const ChooseWindow&) const = default;
};
struct ChooseMonitor {
    std::uint32_t index = 0;
    bool operator==(const ChooseMonitor&) const = default;
};
struct OpenRecordingSettings {
    bool operator==(const OpenRecordingSettings&) const = default;
};
struct ChooseAudioFollowsVideo {
    bool value = false;
    bool operator==(const ChooseAudioFollowsVideo&) const = default;
};
using SourceChoice =
    std::variant<ChooseWindow, ChooseMonitor, OpenRecordingSettings, ChooseAudioFollowsVideo>;

// One card of the picker.
struct SourceItem {
    std::string label;
    std::optional<std::string> program_path;  // a window's program: the key of its icon
    PreviewKey preview_key;
    bool selected = false;
    SourceChoice choice;
};

// The first window of each program (programs compared by their file name in full
// Unicode lower case), in list order.
std::vector<WindowInfo> filter_windows(const std::vector<WindowInfo>& windows);

// (window id, program path) of each window, in order.
std::vector<std::pair<std::uint32_t, std::string>> collect_window_entries(
    const std::vector<WindowInfo>& windows);

// The first 60 characters of a title, without an ellipsis.
std::string card_title(const std::string& title);

// "Экран 1 (2560 × 1440)" for the first monitor of that size.
std::string monitor_label(std::size_t index, const Monitor& monitor);

// One card per window, in order; the window of the settings' program is selected
// (file names compared with ASCII letters folded).
std::vector<SourceItem> window_source_items(const std::vector<WindowInfo>& windows,
                                            const Settings& working);
// One card per monitor; the settings' monitor is selected while no window is.
std::vector<SourceItem> monitor_source_items(const std::vector<Monitor>& monitors,
                                             const Settings& working);

// What applying a choice asks of the pass.
struct SourceChoiceOutcome {
    bool restart_after = false;   // restart the capture at the end of the pass
    bool relist_windows = false;  // enumerate the App's windows afresh
    bool open_settings = false;   // open the settings window on "Запись"
};

// Applies the choice to the working copy. A window, monitor or audio choice also
// turns the system sound on, and asks for a restart when the capture fields now
// differ from the snapshot's or when no capture runs.
SourceChoiceOutcome apply_source_choice(const SourceChoice& choice, Settings& working,
                                        const Settings& snapshot, bool capture_running);

}  // namespace kestrava
