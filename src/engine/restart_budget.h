// The throttle of automatic restarts, free of any I/O: at most three counted
// restarts within 300 s, starts that do not count, when a refused restart may come,
// and the texts that tell the user about a refusal.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_clocks.h"
#include "platform/file_time.h"

namespace kestrava {

// Keeps the instants whose age in whole seconds is below 300 and those in the
// future, in order.
void retain_recent_restarts(std::vector<MonoTime>& restarts, MonoTime now);

struct RestartAnswer {
    bool allowed = false;
    // When refused: the instant the oldest kept restart leaves the window, so that
    // one more is allowed.
    std::optional<MonoTime> next_try;
};

// Whether one more automatic restart is allowed at `now`. The list loses the old
// instants first. A counted restart is allowed while fewer than 3 are kept and is
// then recorded; one that does not count (a start before the encoder is known to
// work) is always allowed and leaves no trace.
RestartAnswer restart_budget(std::vector<MonoTime>& restarts, MonoTime now, bool counted);

// The wall-clock time of `at`, given one reading of both clocks, rounded up to a
// whole minute (the user is never told a time before the try).
FileTime next_try_wall_time(MonoTime at, MonoTime mono_now, FileTime wall_now);

// The status of a refused restart: "Запись остановлена: три сбоя за пять минут,
// следующая попытка в HH:MM", followed by ". Последняя ошибка: {error}" when the
// last error is known.
std::string refusal_status(const std::tm& next_try, std::string_view last_error);

// The second line of the refusal's toast, under "Запись остановлена": "Три сбоя за
// пять минут, следующая попытка в HH:MM".
std::string refusal_detail(const std::tm& next_try);

}  // namespace kestrava
