// The engine's one-line status notice and the announcements that go with it.
// Any thread may call these.
#pragma once

#include <string>
#include <string_view>

#include "engine/engine.h"
#include "notify/notify.h"

namespace kestrava {

void set_status(Engine& engine, std::string text);
void set_status_str(Engine& engine, std::string_view text);
std::string status(const Engine& engine);

// Replaces the status; only when the text changed, plays the failure tone and
// shows an error toast "title\ndetail". Comparing and replacing happen under one
// lock hold, so two threads setting the same new text announce it once.
void set_status_notify(Engine& engine, std::string_view title, std::string_view detail,
                       std::string text);

// A tone (success for Success and Info, failure for Error and Warning), then the
// toast.
void notify(ToastKind kind, std::string_view text);

}  // namespace kestrava
