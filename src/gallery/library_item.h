// LibraryItem: one media file as the library shows it, with its labels, its
// record's game, title and star, and where its thumbnail is kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/file_time.h"

namespace kestrava {

struct LibraryItem {
    // The video file, as the folder listing gave it.
    std::filesystem::path path;
    // Its thumbnail file: the kind's thumbnails folder / (the stem's bytes + ".thumb").
    std::filesystem::path thumb;
    // "Сегодня, 14:05" for a file of today, else "12.03.2025, 14:05".
    std::string when;
    std::string game;   // from the file's record
    std::string title;  // from the file's record; empty means the generated one
    bool star = false;  // from the file's record
    // The name's date as "12.03.2025".
    std::string date;
    // "{title} {game}" in lower case, for the search field.
    std::string search;
    // Size in bytes, from the folder listing.
    std::uint64_t size = 0;
    // Days from 1970-01-01 to the name's date (negative before it).
    std::int64_t day = 0;
    // The file's last-write time from the folder listing: the cleanup's second
    // age check, since a clip carries its source's stamp in its name.
    FileTime modified = 0;
};

}  // namespace kestrava
