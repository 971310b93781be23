/*
 * Turns the JSON text of a release listing into an UpdateInfo, or into nothing when a requirement
 * is not met. release_offer takes the version from the tag, picks one installer asset, has
 * read_release_notes split the body into checksum and notes, and compares versions last. Malformed
 * input is an ordinary "no offer", with no error reported. The strings are read through views into
 * the parsed JSON and copied only into the final result.
 */
#include "update/release.h"

#include <nlohmann/json.hpp>

#include "update/version.h"

namespace kestrava {

namespace {

constexpr std::string_view kChecksumPrefix = "SHA-256:";
constexpr std::string_view kBlanks = " \t\n\v\f\r";
constexpr std::size_t kChecksumLength = 64;

// Returns a view into the given text, so that text must outlive it. For " ab " first is 1 and last
// is 2, which gives length 2; blank text returns early because npos would spoil that sum.
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Changes A to Z only, whatever the locale; other bytes, UTF-8 included, stay as they are.
std::string lower_ascii(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The first object of the array whose "name" ends in ".run" (exact case, the name at
// least four bytes long).
const nlohmann::json* installer_asset(const nlohmann::json& assets) {
    // Entries that are not objects or lack a string name are passed over and do not end the
    // search. The returned pointer points into the array, so it lasts only as long as the parsed
    // release.
    for (const nlohmann::json& asset : assets) {
        if (!asset.is_object()) continue;
        const auto name = asset.find("name");
        if (name == asset.end() || !name->is_string()) continue;
        if (name->get_ref<const std::string&>().ends_with(".run")) return &asset;
    }
    return nullptr;
}

}  // namespace

// Goes line by line: "Fixes\r\nSHA-256: ...\nMore" yields the notes "Fixes\nMore", and the
// checksum line vanishes together with its line break.
ReleaseNotes read_release_notes(std::string_view body) {
    ReleaseNotes result;
    std::string kept;
    bool decided = false;
    for (;;) {
        const std::size_t end = body.find('\n');
        std::string_view line = body.substr(0, end);
        const std::string_view text = trimmed(line);
        if (text.starts_with(kChecksumPrefix)) {
            if (!decided) {
                // Set before the length is tested, so a first checksum line of the wrong length
                // leaves sha256 empty and later ones are dropped unread.
                decided = true;
                // Lower case because the download compares this text with the to_hex form of its
                // own digest, byte for byte.
                std::string digits = lower_ascii(trimmed(text.substr(kChecksumPrefix.size())));
                if (digits.size() == kChecksumLength) result.sha256 = std::move(digits);
            }
        } else {
            for (const char c : line) {
                if (c != '\r') kept.push_back(c);
            }
            if (end != std::string_view::npos) kept.push_back('\n');
        }
        // The last line has no line break after it; an empty body also passes through here once,
        // as one empty line.
        if (end == std::string_view::npos) break;
        body.remove_prefix(end + 1);
    }
    result.notes = std::string(trimmed(kept));
    return result;
}

// Rejects '/' and blanks among others, so the text cannot add a path component. Empty text passes,
// which is why download_update tests for it separately.
bool version_text_safe(std::string_view version) {
    for (const char c : version) {
        if (!ascii_alnum(c) && c != '.' && c != '+' && c != '-') return false;
    }
    return true;
}

std::optional<UpdateInfo> release_offer(std::string_view answer, std::string_view current) {
    // The final false turns off exceptions: text that is not JSON gives a discarded value, which
    // fails the is_object test below.
    const nlohmann::json release = nlohmann::json::parse(answer, nullptr, false);
    if (!release.is_object()) return std::nullopt;

    const auto tag = release.find("tag_name");
    if (tag == release.end() || !tag->is_string()) return std::nullopt;
    std::string_view version = tag->get_ref<const std::string&>();
    while (version.starts_with('v')) version.remove_prefix(1);
    if (!version_text_safe(version)) return std::nullopt;

    const auto assets = release.find("assets");
    if (assets == release.end() || !assets->is_array()) return std::nullopt;
    // The choice is final: if this asset lacks a usable address or size, there is no offer, even
    // when another ".run" asset follows.
    const nlohmann::json* asset = installer_asset(*assets);
    if (asset == nullptr) return std::nullopt;

    const auto body = release.find("body");
    // A missing or null body counts as empty, which has no checksum and so ends in no offer.
    ReleaseNotes notes = read_release_notes(body != release.end() && body->is_string()
                                                ? body->get_ref<const std::string&>()
                                                : std::string_view());
    if (!notes.sha256) return std::nullopt;

    const auto url = asset->find("browser_download_url");
    if (url == asset->end() || !url->is_string()) return std::nullopt;
    const std::string& address = url->get_ref<const std::string&>();
    if (!address.starts_with("https://")) return std::nullopt;
    const auto size = asset->find("size");
    // Negative numbers are never "unsigned"; 12.0 and numbers past 2^64 - 1 are floats.
    if (size == asset->end() || !size->is_number_unsigned()) return std::nullopt;

    if (!version_newer(version, current)) return std::nullopt;
    return UpdateInfo{.version = std::string(version),
                      .notes = std::move(notes.notes),
                      .download_url = address,
                      .sha256 = std::move(*notes.sha256),
                      .size = size->get<std::uint64_t>()};
}

}  // namespace kestrava
