// Library items for view tests, built field by field from a file name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "gallery/library_item.h"

namespace kestrava::test {

// Every field has a default, so a test names only those it is about; designated initialisers must
// keep this declaration order.
struct ItemSpec {
    std::int64_t day = 20000;
    bool star = false;
    std::string game{};
    std::string title{};
    std::uint64_t size = 100;
    FileTime modified = 0;
};

inline LibraryItem library_item(const std::filesystem::path& folder, const std::string& name,
                                const ItemSpec& spec = {}) {
    LibraryItem item;
    item.path = folder / name;
    item.thumb = folder / "thumbs" / (std::filesystem::path(name).stem().string() + ".thumb");
    // when and date are fixed texts that don't follow spec.day, so tests of dates must look at
    // day.
    item.when = "12.03.2025, 14:05";
    item.game = spec.game;
    item.title = spec.title;
    item.star = spec.star;
    item.date = "12.03.2025";
    // Capitals stay as given here.
    item.search = spec.title + " " + spec.game;
    item.size = spec.size;
    item.day = spec.day;
    item.modified = spec.modified;
    return item;
}

}  // namespace kestrava::test
