/*
 * Joins facts the caller has already gathered into one text of four newline-terminated lines; when
 * the FFmpeg path is absent, its line becomes a notice, so the count stays the same.
 */
#include "main/startup_report.h"

#include <fmt/format.h>

#include "platform/text.h"

namespace kestrava {

std::string startup_report(const StartupFacts& facts) {
    std::string out;
    out += fmt::format("Папка данных: {}\n", path_text(facts.data_dir));
    out += fmt::format("Настройки: {}\n", path_text(facts.config_path));
    if (facts.ffmpeg) {
        out += fmt::format("FFmpeg: {}\n", path_text(*facts.ffmpeg));
    } else {
        out += "ffmpeg не найден\n";
    }
    out += fmt::format("Папка для видео: {}\n", facts.media_dir);
    return out;
}

}  // namespace kestrava
