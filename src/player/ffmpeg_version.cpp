/*
 * Finds out which option a given FFmpeg program takes for reading a filter graph from a file.
 * graph_file_option runs the program with "-version", parses the first line of the report, picks
 * the option by major version and remembers the answer per path for the life of the process. A
 * report that can't be read leads to the older script option.
 */
#include "player/ffmpeg_version.h"

#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "gallery/run_with_timeout.h"

namespace kestrava {

namespace {

constexpr std::string_view kVersionHead = "ffmpeg version ";
constexpr auto kVersionLimit = std::chrono::seconds(5);
constexpr int kFirstFromFileMajor = 7;

}  // namespace

std::string_view graph_file_option_text(GraphFileOption option) {
    return option == GraphFileOption::FromFile ? "-/filter_complex" : "-filter_complex_script";
}

FfmpegVersion parse_ffmpeg_version(std::string_view report) {
    FfmpegVersion version;
    const std::string_view first_line = report.substr(0, report.find('\n'));
    if (!first_line.starts_with(kVersionHead)) return version;
    const std::string_view rest = first_line.substr(kVersionHead.size());
    if (rest.starts_with("N-")) {
        version.development = true;
        return version;
    }
    // Builds from a release tag spell it "n7.0".
    std::string_view number = rest;
    // The "n" is dropped just before a digit, so other words starting with it stay unreadable as a
    // number.
    if (number.size() > 1 && number[0] == 'n' && number[1] >= '0' && number[1] <= '9')
        number.remove_prefix(1);
    int major = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), major);
    // The end test must come first, as *end may not be read there. "6.1.1" gives 6, while "7x"
    // leaves major empty.
    const bool ends_number = end == number.data() + number.size() || *end == '.' || *end == ' ' ||
                             *end == '-' || *end == '+';
    if (ec == std::errc{} && ends_number && major >= 0) version.major = major;
    return version;
}

GraphFileOption graph_file_option_for(const FfmpegVersion& version) {
    if (version.development) return GraphFileOption::FromFile;
    if (version.major && *version.major >= kFirstFromFileMajor) return GraphFileOption::FromFile;
    return GraphFileOption::Script;
}

GraphFileOption graph_file_option(const std::filesystem::path& ffmpeg) {
    static std::mutex mutex;
    static std::map<std::filesystem::path, GraphFileOption> known;
    {
        // The lock is released before the program runs, so a slow start doesn't hold up lookups of
        // other paths. Two threads may then both run it for the same path; emplace keeps the first
        // answer.
        std::lock_guard lock(mutex);
        if (auto it = known.find(ffmpeg); it != known.end()) return it->second;
    }
    Command command{.program = ffmpeg, .args = {"-version"}, .env = {"LC_ALL=C"}};
    auto output = run_with_timeout(std::move(command), kVersionLimit);
    // A failed run counts as an empty report, which yields Script, and that answer is remembered
    // as well.
    const GraphFileOption option =
        graph_file_option_for(parse_ffmpeg_version(output ? output->out : std::string()));
    std::lock_guard lock(mutex);
    known.emplace(ffmpeg, option);
    return option;
}

}  // namespace kestrava
