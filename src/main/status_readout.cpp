/*
 * Turns engine values and settings into texts, fractions and colours without drawing or keeping
 * state, so equal inputs give equal results. Out-of-range and not-a-number values are mostly
 * caught before a conversion to an integer or a width.
 */
#include "main/status_readout.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/encoders.h"
#include "theme/formatters.h"
#include "theme/palette.h"

namespace kestrava {

namespace {

constexpr std::size_t kTitleCodePoints = 40;

// UTF-8 bytes after the first of a character have the form 10xxxxxx; the mask keeps the top two
// bits.
bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::uint8_t scaled_channel(std::uint8_t value, double f) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value * f), 0L, 255L));
}

}  // namespace

std::string status_clock_text(double seconds) {
    // Beyond about 300 000 years the clock stops growing; nothing lasts that long.
    constexpr double kLongest = 1e13;
    // A NaN fails the comparison and becomes 0. The upper bound comes before the cast because
    // converting a double that does not fit the integer is undefined.
    const double whole = seconds > 0 ? std::floor(std::min(seconds, kLongest)) : 0.0;
    const auto s = static_cast<std::int64_t>(whole);
    if (s <= 3599) return fmt::format("{}:{:02}", s / 60, s % 60);
    // 3725 seconds give 1, 62 % 60 = 2 and 5, shown as "1:02:05".
    return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

std::string first_code_points(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (continuation_byte(text[i])) continue;
        // Cuts where character `count` + 1 begins, so the continuation bytes of the last kept
        // character stay with it.
        if (seen == count) return std::string(text.substr(0, i));
        ++seen;
    }
    return std::string(text);
}

std::string source_text(const Settings& settings, std::span<const WindowInfo> windows) {
    if (settings.window_exe.empty()) {
        return fmt::format("Весь экран {}", std::uint64_t{settings.monitor} + 1);
    }
    for (const WindowInfo& window : windows) {
        if (ascii_iequals(window.exe, settings.window_exe)) {
            return first_code_points(window.title, kTitleCodePoints);
        }
    }
    return settings.window_exe;
}

std::string source_tooltip(std::string_view source, const std::optional<Settings>& running) {
    if (!running) return std::string(source);
    return fmt::format("{}, {}", source, encoder_label(running->codec));
}

std::string buffer_tooltip(const BufferFill& fill) {
    return fmt::format(
        "В повтор попадёт {} из {}: столько накоплено с последнего сохранения. После "
        "сохранения и перезапуска записи (смена наушников, HDR) отсчёт начинается заново.",
        status_clock_text(fill.seconds), format_duration_words(fill.buffer_secs));
}

float buffer_bar_fraction(const BufferFill& fill) {
    const double length = std::max<double>(fill.buffer_secs, 1.0);
    const double share = fill.seconds / length;
    // Written as a negation so that NaN also ends up as an empty bar.
    if (!(share > 0)) return 0.0f;
    return static_cast<float>(std::min(share, 1.0));
}

double pulse_factor(bool capture_runs, double time) {
    if (!capture_runs) return 1.0;
    // The absolute sine repeats every π/3 seconds, so the dot pulses roughly once a second.
    return std::abs(std::sin(3.0 * time)) * 0.45 + 0.55;
}

Color state_dot_colour(EngineState state, double f) {
    Color base = theme_color(12);
    if (state != EngineState::Stopped) {
        const StateColour c = engine_state_colour(state);
        base = {c.r, c.g, c.b, c.a};
    }
    // Alpha is scaled too, so the dot also turns more transparent as it dims.
    return {scaled_channel(base.r, f), scaled_channel(base.g, f), scaled_channel(base.b, f),
            scaled_channel(base.a, f)};
}

}  // namespace kestrava
