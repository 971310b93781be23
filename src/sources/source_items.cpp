/*
 * Turns window and monitor lists into picker cards and applies the user's choice to the settings.
 * filter_windows thins the list first; collect_window_entries then feeds the preview thread, while
 * the two item builders make cards whose keys match the results that thread sends back. A clicked
 * card's choice goes to apply_source_choice, which edits the working settings and reports what the
 * caller must do next. An empty `window_exe` means that a monitor is the source, and both card
 * builders and the choice keep to that.
 */
#include "sources/source_items.h"

#include <fmt/format.h>

#include <set>

#include "engine/capture_params.h"
#include "platform/text.h"
#include "sources/preview_pixels.h"

namespace kestrava {

namespace {

constexpr std::size_t kTitleCharacters = 60;

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

bool preview_usable(const SourcePreview& preview) {
    // The width alone tells icon from still, so a result 32 wide is never measured against the
    // still's size.
    if (preview.width == kIconSide) return preview.rgba.size() == kIconBytes;
    return preview.width == kPreviewWidth && preview.rgba.size() == kPreviewBytes;
}

std::vector<WindowInfo> filter_windows(const std::vector<WindowInfo>& windows) {
    std::vector<WindowInfo> kept;
    std::set<std::string> seen;
    for (const WindowInfo& window : windows) {
        // insert reports true only for a name not met before: with Game.exe and then game.exe in
        // the list, the second is dropped.
        if (seen.insert(lower_case(window.exe)).second) kept.push_back(window);
    }
    return kept;
}

std::vector<std::pair<std::uint32_t, std::string>> collect_window_entries(
    const std::vector<WindowInfo>& windows) {
    std::vector<std::pair<std::uint32_t, std::string>> entries;
    entries.reserve(windows.size());
    for (const WindowInfo& window : windows) entries.emplace_back(window.hwnd, window.path);
    return entries;
}

std::string card_title(const std::string& title) {
    const std::string text = lossy_utf8(title);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A character starts at every byte that is not a continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Cuts where character 61 would start, so a multi-byte character is never split. For
            // é, stored as C3 A9, only C3 counts, because A9 & C0 gives 80.
            if (characters == kTitleCharacters) return text.substr(0, i);
            ++characters;
        }
    }
    return text;
}

std::string monitor_label(std::size_t index, const Monitor& monitor) {
    return fmt::format("Экран {} ({} × {})", index + 1, monitor.width, monitor.height);
}

std::vector<SourceItem> window_source_items(const std::vector<WindowInfo>& windows,
                                            const Settings& working) {
    std::vector<SourceItem> items;
    items.reserve(windows.size());
    for (const WindowInfo& window : windows) {
        items.push_back({card_title(window.title), window.path, PreviewKey::window(window.hwnd),
                         ascii_iequals(window.exe, working.window_exe), ChooseWindow{window.exe}});
    }
    return items;
}

std::vector<SourceItem> monitor_source_items(const std::vector<Monitor>& monitors,
                                             const Settings& working) {
    std::vector<SourceItem> items;
    items.reserve(monitors.size());
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        // `monitor` keeps its index while a window is the source, so the index alone must not
        // select a card.
        items.push_back({monitor_label(i, monitors[i]), std::nullopt, PreviewKey::monitor(i),
                         working.window_exe.empty() && working.monitor == i,
                         ChooseMonitor{static_cast<std::uint32_t>(i)}});
    }
    return items;
}

SourceChoiceOutcome apply_source_choice(const SourceChoice& choice, Settings& working,
                                        const Settings& snapshot, bool capture_running) {
    SourceChoiceOutcome outcome;
    // Overloaded joins the lambdas into one visitor, and the variant's type picks the handler.
    // Each returns true when the source or its sound changed, false when the settings were left
    // alone.
    const bool source = std::visit(Overloaded{[&](const ChooseWindow& c) {
                                                  working.window_exe = c.exe;
                                                  return true;
                                              },
                                              [&](const ChooseMonitor& c) {
                                                  // Without this the old program would still count as
                                                  // the source and the monitor index would have no
                                                  // effect.
                                                  working.window_exe.clear();
                                                  working.monitor = c.index;
                                                  return true;
                                              },
                                              [&](const ChooseAudioFollowsVideo& c) {
                                                  working.audio_follows_video = c.value;
                                                  return true;
                                              },
                                              [&](const OpenRecordingSettings&) {
                                                  outcome.open_settings = true;
                                                  return false;
                                              }},
                                   choice);
    if (!source) return outcome;
    working.system_audio = true;
    // Compared only after the choice and system_audio are both written, so the comparison sees the
    // final settings. Picking the current source again while a capture runs, with no capture field
    // changed, asks for no restart.
    outcome.restart_after = capture_params(working) != capture_params(snapshot) || !capture_running;
    outcome.relist_windows = true;
    return outcome;
}

}  // namespace kestrava
