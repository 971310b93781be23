// Meta, the small record a media file carries about itself (game, title, star),
// its stored JSON form and its reading and writing through the file's stream
// "lanternal.meta".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrava {

// The name of the stream that holds the record.
inline constexpr std::string_view kMetaStream = "lanternal.meta";

struct Meta {
    std::string game;   // the captured game or program
    std::string title;  // the user's title; empty means the generated one
    bool star = false;  // a favourite

    bool operator==(const Meta&) const = default;
};

// Compact JSON with "game", "title", "star" in this order, each only when it is
// not the default; the default record is "{}". Invalid UTF-8 is written as U+FFFD.
std::string serialize_meta(const Meta& meta);

// Reads a stored record: an object ("game" and "title" strings, "star" a
// boolean, any order, unknown members skipped, none twice) or an array of at most
// three values in that order, with JSON blanks around it. Anything else is
// invalid and gives the default Meta.
Meta parse_meta(std::string_view bytes);

// Stores the whole record in the file's stream; false when it cannot (not a
// regular file, no user attributes, too large). The last-write time is kept.
bool write_meta(const std::filesystem::path& path, const Meta& meta);

// The file's record; the default Meta when the stream is missing, unreadable or invalid.
Meta read_meta(const std::filesystem::path& path);

}  // namespace kestrava
