/*
 * Turns the command-line words into DemoOptions, or into a message about the first word that does
 * not read. parse_demo_args walks the words from left to right and hands each option to
 * read_option together with the same Reader. The option takes its own values from there, so the
 * loop resumes at the word after them. An error ends the parsing at once, and the options filled
 * so far are dropped.
 */
#include "player_demo_args.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace kestrava {

namespace {

// The whole text must be one finite number: "-3" reads, while "3s" and an empty text do not.
// from_chars accepts "inf" and "nan", hence the isfinite check.
std::optional<double> read_number(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end || !std::isfinite(value)) return {};
    return value;
}

// Splits at the first colon, so "2:5.5" gives 2 and 5.5, and "1:2:3" fails because "2:3" is not a
// number. The order of the two is not checked.
std::optional<std::pair<double, double>> read_pair(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return {};
    const auto first = read_number(text.substr(0, colon));
    const auto second = read_number(text.substr(colon + 1));
    if (!first || !second) return {};
    return std::pair{*first, *second};
}

// A cursor over words it does not own; the span's storage must outlive it.
class Reader {
   public:
    explicit Reader(std::span<const std::string_view> args) : args_(args) {}

    bool done() const { return next_ >= args_.size(); }
    // Needs done() to be false, as nothing is checked here.
    std::string_view take() { return args_[next_++]; }

    // Takes the next word whatever it looks like, so in "--log --play" the log's path becomes
    // "--play".
    std::expected<std::string_view, std::string> value_of(std::string_view option) {
        if (done()) return std::unexpected(fmt::format("После {} нужно значение", option));
        return take();
    }
    std::expected<double, std::string> number_of(std::string_view option) {
        auto text = value_of(option);
        if (!text) return std::unexpected(text.error());
        auto value = read_number(*text);
        if (!value) return std::unexpected(fmt::format("{}: не число: {}", option, *text));
        return *value;
    }
    std::expected<std::pair<double, double>, std::string> pair_of(std::string_view option) {
        auto text = value_of(option);
        if (!text) return std::unexpected(text.error());
        auto value = read_pair(*text);
        if (!value) return std::unexpected(fmt::format("{}: нужно A:B, а не {}", option, *text));
        return *value;
    }

   private:
    std::span<const std::string_view> args_;
    std::size_t next_ = 0;
};

// One option and its values into `options`; an error message when they do not read.
std::optional<std::string> read_option(std::string_view option, Reader& in, DemoOptions& options) {
    using Kind = DemoAction::Kind;
    // In this function a filled optional is an error message and an empty one means success.
    auto fail = [](const std::string& message) { return std::optional<std::string>{message}; };
    // Reads the moment first and then what the kind needs: "--cut-at 3 1:2" gives at = 3, a = 1, b
    // = 2. Toggle, release and close take the moment alone.
    auto timed = [&](Kind kind) -> std::optional<std::string> {
        auto at = in.number_of(option);
        if (!at) return fail(at.error());
        DemoAction action{.at = *at, .kind = kind};
        if (kind == Kind::Seek) {
            auto to = in.number_of(option);
            if (!to) return fail(to.error());
            action.a = *to;
        } else if (kind == Kind::Cut) {
            auto range = in.pair_of(option);
            if (!range) return fail(range.error());
            std::tie(action.a, action.b) = *range;
        }
        // Added only once all its values have been read. The list keeps the command-line order,
        // and the demo's loop waits for the first pending action, so one listed after a later
        // moment is held back until then.
        options.actions.push_back(action);
        return {};
    };
    // Giving such an option again replaces the earlier value, while range_into below collects
    // every range.
    auto number_into = [&](std::optional<double>& field) -> std::optional<std::string> {
        auto value = in.number_of(option);
        if (!value) return fail(value.error());
        field = *value;
        return {};
    };
    auto range_into =
        [&](std::vector<std::pair<double, double>>& list) -> std::optional<std::string> {
        auto value = in.pair_of(option);
        if (!value) return fail(value.error());
        list.push_back(*value);
        return {};
    };

    if (option == "--play") {
        options.play = true;
        return {};
    }
    if (option == "--seek") return number_into(options.seek);
    if (option == "--speed") return number_into(options.speed);
    if (option == "--quit-after") return number_into(options.quit_after);
    if (option == "--cut") return range_into(options.cuts);
    if (option == "--mute") return range_into(options.mutes);
    if (option == "--volumes") {
        auto value = in.pair_of(option);
        if (!value) return fail(value.error());
        options.volumes =
            std::pair{static_cast<float>(value->first), static_cast<float>(value->second)};
        return {};
    }
    if (option == "--master") {
        auto text = in.value_of(option);
        if (!text) return fail(text.error());
        // The word mute sets its own flag and leaves any master level given elsewhere in place.
        if (*text == "mute") {
            options.master_muted = true;
            return {};
        }
        auto value = read_number(*text);
        if (!value) return fail(fmt::format("--master: нужно число или mute, а не {}", *text));
        options.master = static_cast<float>(*value);
        return {};
    }
    if (option == "--log") {
        auto text = in.value_of(option);
        if (!text) return fail(text.error());
        options.log = std::filesystem::path(*text);
        return {};
    }
    if (option == "--seek-at") return timed(Kind::Seek);
    if (option == "--cut-at") return timed(Kind::Cut);
    if (option == "--toggle-at") return timed(Kind::Toggle);
    if (option == "--release-at") return timed(Kind::Release);
    if (option == "--close-at") return timed(Kind::Close);
    return fail(fmt::format("Неизвестный параметр: {}", option));
}

}  // namespace

std::expected<DemoOptions, std::string> parse_demo_args(std::span<const std::string_view> args) {
    DemoOptions options;
    Reader in(args);
    bool have_file = false;
    while (!in.done()) {
        const std::string_view arg = in.take();
        // Only two dashes mark an option; a word such as "-x" is taken as the file.
        if (!arg.starts_with("--")) {
            if (have_file) return std::unexpected(fmt::format("Лишний аргумент: {}", arg));
            options.file = std::filesystem::path(arg);
            have_file = true;
            continue;
        }
        if (auto error = read_option(arg, in, options)) return std::unexpected(*error);
    }
    // Checked after the loop because the file may stand anywhere among the options.
    if (!have_file) return std::unexpected(std::string("Не указан файл"));
    return options;
}

}  // namespace kestrava
