/*
 * Runs FFmpeg on a file and turns the text it writes to stderr into a ProbeInfo. The report is cut
 * after the input's header, scanned by line for the duration and the streams, and the first video
 * line is then searched for a size. A missing duration, video line or size makes the whole result
 * none. The parsers keep no state and work on views, so the text they are given must stay alive
 * while they run.
 */
#include "player/media_probe.h"

#include <fmt/core.h>

#include <charconv>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "gallery/run_with_timeout.h"
#include "platform/text.h"

namespace kestrava {

namespace {

// Length of the white-space character (Unicode White_Space) at the start of `s`; 0
// when it does not start with one.
std::size_t leading_space(std::string_view s) {
    if (s.empty()) return 0;
    const auto b = static_cast<unsigned char>(s[0]);
    if (b == ' ' || (b >= '\t' && b <= '\r')) return 1;
    auto starts = [&](std::string_view p) { return s.substr(0, p.size()) == p; };
    if (starts("\xC2\x85") || starts("\xC2\xA0")) return 2;
    if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") ||
        starts("\xE2\x80\xAF") || starts("\xE2\x81\x9F") || starts("\xE3\x80\x80"))
        return 3;
    // A run of characters that differ only in the third byte. The casts matter because plain char
    // may be signed, and these bytes would then compare as negative.
    if (s.size() >= 3 && s[0] == '\xE2' && s[1] == '\x80' &&
        static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8A)
        return 3;
    return 0;
}

// Length of the white-space character ending `s`; 0 when it does not end with one.
std::size_t trailing_space(std::string_view s) {
    // UTF-8 white space takes one to three bytes, so each such tail is tried. It counts only when
    // a single white-space character fills it exactly.
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
        std::string_view tail = s.substr(s.size() - len);
        if (leading_space(tail) == len) return len;
    }
    return 0;
}

std::string_view trim(std::string_view s) {
    while (std::size_t n = leading_space(s)) s.remove_prefix(n);
    while (std::size_t n = trailing_space(s)) s.remove_suffix(n);
    return s;
}

std::optional<double> read_decimal(std::string_view s) {
    // from_chars accepts no leading plus, so one is dropped here. "+-5" and "++5" keep theirs and
    // therefore fail below.
    if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    double value = 0.0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The number must use up the whole text: "12s" gives none, not 12.
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> read_count(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    // After one optional plus only digits may follow. A count too large for 64 bits passes this
    // check but fails in from_chars.
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Calls `each` with every line of `text`: split at "\n", one "\r" before it dropped.
template <class F>
void for_each_line(std::string_view text, F&& each) {
    // `each` returns false to stop early. Text that ends in "\n" gives no extra empty line, and a
    // last line without "\n" keeps its "\r".
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!each(line)) return;
        if (nl == std::string_view::npos) return;
        text.remove_prefix(nl + 1);
    }
}

std::string_view after_blanks(std::string_view line) {
    while (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.remove_prefix(1);
    return line;
}

bool is_stream_line(std::string_view line, std::string_view kind) {
    line = after_blanks(line);
    // Other details may stand between the stream number and the kind, so the kind is searched for
    // anywhere in the line.
    return line.starts_with("Stream #") && line.find(kind) != std::string_view::npos;
}

}  // namespace

std::optional<double> parse_duration(std::string_view text) {
    constexpr std::string_view kKey = "Duration: ";
    std::optional<std::string_view> value;
    for_each_line(text, [&](std::string_view line) {
        line = after_blanks(line);
        if (!line.starts_with(kKey)) return true;
        value = line.substr(kKey.size());
        return false;
    });
    if (!value) return std::nullopt;
    std::string_view piece = value->substr(0, value->find(','));
    double total = 0.0;
    // Each colon moves the sum up by a factor of 60: "00:01:30.50" goes 0, 1, then 1 * 60 + 30.5 =
    // 90.5. An empty or unreadable part rejects the whole duration.
    while (true) {
        std::size_t colon = piece.find(':');
        auto part = read_decimal(trim(piece.substr(0, colon)));
        if (!part) return std::nullopt;
        total = total * 60.0 + *part;
        if (colon == std::string_view::npos) break;
        piece.remove_prefix(colon + 1);
    }
    return total;
}

std::string_view report_after_header(std::string_view text, std::string_view input) {
    std::string header = "from '";
    header.append(input);
    header.append("':");
    std::size_t at = text.find(header);
    if (at == std::string_view::npos) return text;
    return text.substr(at + header.size());
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_picture_size(std::string_view line) {
    // Tokens end at a comma or a blank, and one without a readable count on both sides of its "x"
    // is passed over. In "(avc1 / 0x31637661), yuv420p, 1920x1080" the tag's closing bracket
    // spoils its second count, so the search goes on to 1920x1080.
    while (true) {
        std::size_t sep = line.find_first_of(", ");
        std::string_view token = line.substr(0, sep);
        std::size_t x = token.find('x');
        if (x != std::string_view::npos) {
            auto w = read_count(token.substr(0, x));
            auto h = read_count(token.substr(x + 1));
            if (w && h) {
                if (*w == 0 || *h == 0) return std::nullopt;
                return std::pair{*w, *h};
            }
        }
        if (sep == std::string_view::npos) return std::nullopt;
        line.remove_prefix(sep + 1);
    }
}

std::optional<ProbeInfo> parse_probe_report(std::string_view text, std::string_view input) {
    std::string_view report = report_after_header(text, input);
    auto duration = parse_duration(report);
    if (!duration) return std::nullopt;
    std::optional<std::string_view> video;
    std::size_t audio = 0;
    // The scan runs to the last line, because audio streams may come after the video one and all
    // of them are counted.
    for_each_line(report, [&](std::string_view line) {
        if (!video && is_stream_line(line, ": Video:")) video = line;
        if (is_stream_line(line, ": Audio:")) ++audio;
        return true;
    });
    if (!video) return std::nullopt;
    auto size = parse_picture_size(*video);
    if (!size) return std::nullopt;
    return ProbeInfo{*duration, size->first, size->second, audio >= 1, audio >= 3};
}

std::optional<ProbeInfo> probe_media(const std::filesystem::path& ffmpeg,
                                     const std::filesystem::path& file) {
    Command command;
    command.program = ffmpeg;
    command.args = {"-hide_banner", "-i", file.string()};
    auto output = run_with_timeout(std::move(command), kMediaProbeLimit);
    // The exit status is not looked at: FFmpeg reports an error when it is given no output file,
    // yet it has printed the stream report by then.
    if (!output) return std::nullopt;
    // The report and the file name pass through the same conversion, so the header search compares
    // them in the same form.
    return parse_probe_report(lossy_utf8(output->err), lossy_utf8(file.string()));
}

void probe_thread(std::promise<std::optional<ProbeInfo>> sender, std::filesystem::path ffmpeg,
                  std::filesystem::path file) {
    // An exception that left a thread's body would end the whole program, so it is caught and
    // answered with none.
    try {
        auto info = probe_media(ffmpeg, file);
        sender.set_value(std::move(info));
    } catch (const std::exception& e) {
        // set_value throws when the promise already holds a result; that second exception must not
        // leave the thread either.
        try {
            sender.set_value(std::nullopt);
        } catch (...) {
        }
        fmt::print(stderr, "Проба файла прервана: {}\n", e.what());
    }
}

}  // namespace kestrava
