// Library items as a scan makes them, for the library window tests: a fixed
// today, single items of a day and runs of identical-looking ones.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gallery/library_item.h"

namespace kestrava::test {

// A fixed today for the tests: 2025-03-12.
inline constexpr std::int64_t kToday = 20159;

// An item of `day` with the date text and label a scan gives it.
inline LibraryItem grid_item(std::string name, std::int64_t day, std::string date,
                             std::string title = {}, std::string game = {}) {
    LibraryItem item;
    item.path = std::filesystem::path("/media/Replays/2025-03") / name;
    item.thumb = std::filesystem::path("/media/.cache/thumbs/replays") / (name + ".thumb");
    item.when = (day == kToday ? std::string("Сегодня") : date) + ", 10:00";
    item.date = std::move(date);
    item.title = std::move(title);
    item.game = std::move(game);
    item.search = item.title + " " + item.game;
    item.size = 4'000'000;
    item.day = day;
    return item;
}

// `count` items of today named replay_..._NNNNN.mp4, all of one shape.
inline std::vector<LibraryItem> uniform_items(std::size_t count) {
    std::vector<LibraryItem> items;
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        items.push_back(grid_item(fmt::format("replay_2025-03-12_10-00-00_{:05}.mp4", i), kToday,
                                  "12.03.2025"));
    }
    return items;
}

}  // namespace kestrava::test
