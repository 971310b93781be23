// TileAction: what the user chose on one library tile in a pass (open, star, or an
// entry of the tile's context menu), with the file it concerns. The library page
// carries it out after the grid is drawn.
#pragma once

#include <cstdint>
#include <filesystem>

namespace kestrava {

struct TileAction {
    // The order is the action's tag.
    enum Kind : std::uint8_t {
        Open,
        Upload,
        DeleteFromYoutube,
        MoveToRecycleBin,
        ToggleStar,
        Rename,
    };

    Kind kind = Open;
    std::filesystem::path path;

    friend bool operator==(const TileAction&, const TileAction&) = default;
};

}  // namespace kestrava
