// Shows toasts, plays tones and paints cards from the command line:
//   notify_demo toast success|error|info|warning TEXT [SECONDS]
//   notify_demo tone success|failure
//   notify_demo card success|error|info|warning SCALE TEXT OUT.png
// "\n" in TEXT (a backslash and n) separates the title from the body.
#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "notify/notify.h"
#include "notify/toast_card.h"
#include "notify/toast_card_png.h"

namespace {

using kestrava::ToastKind;

// The match is exact and case-sensitive; an empty result makes main print the usage.
std::optional<ToastKind> parse_kind(std::string_view name) {
    if (name == "success") return ToastKind::Success;
    if (name == "error") return ToastKind::Error;
    if (name == "info") return ToastKind::Info;
    if (name == "warning") return ToastKind::Warning;
    return std::nullopt;
}

// The whole text must be a number: "2.5" reads, while "2.5s", "+2" and an empty text do not.
std::optional<double> parse_number(std::string_view text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Only a backslash directly followed by n is replaced, so Done\nSaved becomes two lines. Any other
// backslash, including one at the very end, is copied as it stands.
std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Returns the exit status 2 so that main can return the call itself; status 1 is kept for a card
// that could not be painted or written.
int usage() {
    std::fputs(
        "usage: notify_demo toast KIND TEXT [SECONDS]\n"
        "       notify_demo tone success|failure\n"
        "       notify_demo card KIND SCALE TEXT OUT.png\n"
        "KIND: success, error, info or warning\n",
        stderr);
    return 2;
}

void wait_seconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace

int main(int argc, char** argv) {
    // Each command takes at least one argument, and this check comes before argv[1] is read.
    if (argc < 3) return usage();
    std::string_view command = argv[1];
    if (command == "toast" && (argc == 4 || argc == 5)) {
        auto kind = parse_kind(argv[2]);
        if (!kind) return usage();
        std::optional<double> seconds = argc == 5 ? parse_number(argv[4]) : std::nullopt;
        // An empty `seconds` can mean either left out or unreadable; argc tells the two apart.
        if (argc == 5 && !seconds) return usage();
        bool long_hold = *kind == ToastKind::Error || *kind == ToastKind::Warning;
        kestrava::show_toast(*kind, unescape(argv[3]));
        // Keeps the process alive after the toast is shown: for the given time, or else 6 seconds
        // for errors and warnings and 4 for the rest.
        wait_seconds(seconds.value_or(long_hold ? 6.0 : 4.0));
        return 0;
    }
    if (command == "tone" && argc == 3) {
        std::string_view which = argv[2];
        if (which != "success" && which != "failure") return usage();
        kestrava::play_sound(which == "success");
        wait_seconds(2.5);
        return 0;
    }
    if (command == "card" && argc == 6) {
        auto kind = parse_kind(argv[2]);
        auto scale = parse_number(argv[3]);
        // The scale is checked before it is narrowed to float and used for the layout.
        if (!kind || !scale || *scale <= 0 || *scale > 4) return usage();
        auto s = static_cast<float>(*scale);
        std::string text = unescape(argv[4]);
        // The layout belongs to this text and scale, so the painting call must get the same two
        // values.
        auto layout = kestrava::layout_toast_text(text, s);
        auto card = kestrava::paint_toast_card(*kind, text, s, layout);
        if (!card) {
            std::fputs("notify_demo: the card could not be painted\n", stderr);
            return 1;
        }
        auto written = kestrava::write_card_png(*card, argv[5]);
        if (!written) {
            std::fputs(fmt::format("notify_demo: {}\n", written.error()).c_str(), stderr);
            return 1;
        }
        return 0;
    }
    return usage();
}
