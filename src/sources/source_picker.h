// The open source picker: the windows listed when it opened (one per program), the
// preview thread's shared results, the textures made from them and the keys that
// ended without an image, and the open tab. Dropping it stops its thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/monitor.h"
#include "engine/window_list.h"
#include "sources/preview_thread.h"
#include "sources/source_items.h"
#include "theme/texture.h"

namespace kestrava {

// The picker's reference to what it shares with its thread; letting go of it (by
// destruction or by being assigned over) tells the thread to stop.
class PreviewLink {
   public:
    PreviewLink() : shared_(std::make_shared<PreviewShared>()) {}
    ~PreviewLink() { stop(); }
    PreviewLink(PreviewLink&&) noexcept = default;
    PreviewLink& operator=(PreviewLink&& other) noexcept;
    PreviewLink(const PreviewLink&) = delete;
    PreviewLink& operator=(const PreviewLink&) = delete;

    PreviewShared& operator*() const { return *shared_; }
    PreviewShared* operator->() const { return shared_.get(); }
    const std::shared_ptr<PreviewShared>& get() const { return shared_; }

   private:
    void stop();
    std::shared_ptr<PreviewShared> shared_;
};

struct SourcePicker {
    std::vector<WindowInfo> windows;
    std::map<PreviewKey, Texture> textures;
    std::set<PreviewKey> no_preview;
    std::uint32_t tab = 0;  // 0 "Приложения", 1 "Весь экран"
    std::size_t monitors_previewed = 0;
    std::size_t monitors_seen = 0;
    // Last, so that dropping the picker stops the thread before anything else goes.
    PreviewLink shared;
};

// Lists the windows (the strict list, one per program) and starts the previews of
// them and of the monitors. Opens on the windows' tab when `window_exe` is set.
SourcePicker open_source_picker(const std::optional<std::filesystem::path>& ffmpeg,
                                const std::vector<Monitor>& monitors,
                                const std::string& window_exe);

// open_source_picker with the windows given (already one per program).
void start_source_picker(SourcePicker& picker, std::vector<WindowInfo> windows,
                         const std::optional<std::filesystem::path>& ffmpeg,
                         const std::vector<Monitor>& monitors, const std::string& window_exe);

// The UI's share of a pass, given the engine's monitor count now: monitors that
// came later get no image; when one went away every monitor image goes and the
// pending ones are dropped; then the finished results become textures or keys
// without an image.
void take_preview_results(SourcePicker& picker, std::size_t monitor_count);

}  // namespace kestrava
