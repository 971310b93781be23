/*
 * Builds a media file's title from its record or, without a stored title, from its name. The stem
 * yields a kind word and the text after the prefix, and that text yields the date and time.
 */
#include "gallery/display_title.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "gallery/media_names.h"
#include "platform/text.h"

namespace kestrava {
namespace {

// The word for a stem and, when the stem carries a kind prefix, what follows it.
struct NamedKind {
    std::string_view word;
    std::optional<std::string_view> rest;
};

NamedKind named_kind(std::string_view stem) {
    for (const MediaKind kind : kMediaKinds) {
        if (stem.starts_with(kind_prefix(kind))) {
            return {kind_word(kind), stem.substr(kind_prefix(kind).size())};
        }
    }
    // A stem without a known prefix borrows the replay word; the missing rest makes
    // generated_title show the whole stem.
    return {kind_word(MediaKind::Replay), std::nullopt};
}

std::string generated_title(std::string_view stem) {
    const NamedKind named = named_kind(stem);
    // Sixteen bytes reach through the minutes, as in "2025-03-12_14-05"; seconds and anything
    // later are ignored.
    if (named.rest && named.rest->size() >= 16) {
        const std::string_view s = named.rest->substr(0, 16);
        // The slices below are cut at byte positions, so a multi-byte character could be split
        // without this test.
        const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
        if (ascii) {
            return fmt::format("{} от {}.{}.{}, {}:{}", named.word, s.substr(8, 2), s.substr(5, 2),
                               s.substr(0, 4), s.substr(11, 2), s.substr(14, 2));
        }
    }
    return fmt::format("{} {}", named.word, stem);
}

}  // namespace

std::string title_for(const std::filesystem::path& path, const Meta& meta) {
    if (!meta.title.empty()) return meta.title;
    // File names may hold bytes that are not UTF-8; they are converted before any text is cut or
    // formatted.
    const std::string stem = lossy_utf8(name_stem(path.filename().native()));
    const std::string title = generated_title(stem);
    if (meta.game.empty()) return title;
    return fmt::format("{} \u2014 {}", meta.game, lower_case(title));
}

std::string display_title(const std::filesystem::path& path) {
    return title_for(path, read_meta(path));
}

}  // namespace kestrava
