// The main window's background jobs: probing a file before it opens in the player,
// and the bookkeeping of files moved to the trash.
#pragma once

#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "player/media_probe.h"

namespace kestrava {

struct App;

// A file being probed to be opened in the player.
struct PendingOpen {
    std::future<std::optional<ProbeInfo>> result;
    std::filesystem::path path;
    std::string kind;  // the noun for messages: "повтор", "нарезку", …
};

// Starts probing `path` on its own thread; a probe already running is dropped.
void open_in_player(App& app, const std::filesystem::path& path, std::string kind);

// The probe's answer, if there is one (a drawn pass's step).
void poll_pending_open(App& app);

}  // namespace kestrava
