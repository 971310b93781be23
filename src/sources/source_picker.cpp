/*
 * Owns the open picker's data: it starts the preview thread and, on each pass, turns finished
 * results into textures. A preview key is in one of three states: present in `textures`, present
 * in `no_preview`, or in neither while its result is awaited. Picker and thread share only the
 * PreviewShared object, whose list is touched under its lock; PreviewLink raises `cancel` when the
 * picker lets go of it.
 */
#include "sources/source_picker.h"

#include <algorithm>

#include "sources/preview_pixels.h"

namespace kestrava {

void PreviewLink::stop() {
    // The pointer is null in a link that has been moved from, and such a link must not stop the
    // thread its new owner still uses.
    if (shared_) shared_->cancel = true;
}

PreviewLink& PreviewLink::operator=(PreviewLink&& other) noexcept {
    if (this != &other) {
        // The old thread has to be told before its pointer is overwritten, as this link could not
        // reach it afterwards.
        stop();
        shared_ = std::move(other.shared_);
    }
    return *this;
}

SourcePicker open_source_picker(const std::optional<std::filesystem::path>& ffmpeg,
                                const std::vector<Monitor>& monitors,
                                const std::string& window_exe) {
    SourcePicker picker;
    start_source_picker(picker, filter_windows(list_windows(false)), ffmpeg, monitors, window_exe);
    return picker;
}

void start_source_picker(SourcePicker& picker, std::vector<WindowInfo> windows,
                         const std::optional<std::filesystem::path>& ffmpeg,
                         const std::vector<Monitor>& monitors, const std::string& window_exe) {
    picker.windows = std::move(windows);
    picker.tab = window_exe.empty() ? 1 : 0;
    picker.monitors_previewed = monitors.size();
    picker.monitors_seen = monitors.size();
    PreviewJob job{collect_window_entries(picker.windows), ffmpeg, monitors, picker.shared.get()};
    if (start_preview_thread(std::move(job))) return;
    // Without a thread nothing comes: every card shows black at once.
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        picker.no_preview.insert(PreviewKey::monitor(i));
    }
    for (const WindowInfo& window : picker.windows) {
        picker.no_preview.insert(PreviewKey::window(window.hwnd));
    }
}

void take_preview_results(SourcePicker& picker, std::size_t monitor_count) {
    // Runs on each pass, and the set absorbs repeats. With 2 monitors previewed and 3 present now,
    // key 2 is marked as having no image.
    for (std::size_t i = picker.monitors_previewed; i < monitor_count; ++i) {
        picker.no_preview.insert(PreviewKey::monitor(i));
    }
    const auto is_monitor = [](const PreviewKey& key) {
        return key.kind == PreviewKey::Kind::Monitor;
    };
    if (monitor_count < picker.monitors_seen) {
        // Monitor keys are bare indices, so after a removal an old still could show under another
        // monitor. Zero also makes the check in the result loop reject every monitor still that
        // arrives later, while windows and icons go on as before.
        picker.monitors_previewed = 0;
        std::erase_if(picker.textures, [&](const auto& entry) { return is_monitor(entry.first); });
        {
            const std::lock_guard lock(picker.shared->lock);
            std::erase_if(picker.shared->results,
                          [&](const SourcePreview& p) { return is_monitor(p.key); });
        }
        for (std::size_t i = 0; i < monitor_count; ++i) {
            picker.no_preview.insert(PreviewKey::monitor(i));
        }
    }
    picker.monitors_seen = monitor_count;

    std::vector<SourcePreview> results;
    {
        const std::lock_guard lock(picker.shared->lock);
        // Swapping keeps the lock short: the thread can append again while the textures are
        // uploaded.
        results.swap(picker.shared->results);
    }
    for (SourcePreview& result : results) {
        if (is_monitor(result.key) && result.key.number >= picker.monitors_previewed) continue;
        if (!preview_usable(result)) {
            picker.no_preview.insert(result.key);
            continue;
        }
        const int side_x = result.width == kIconSide ? int{kIconSide} : int{kPreviewWidth};
        const int side_y = result.width == kIconSide ? int{kIconSide} : int{kPreviewHeight};
        Texture texture;
        texture.upload(side_x, side_y, result.rgba);
        picker.textures.insert_or_assign(std::move(result.key), std::move(texture));
    }
}

}  // namespace kestrava
