// The title the player page shows for its file: the library item's title or date
// text, else the file's name without its extension.
#pragma once

#include <filesystem>
#include <string>

namespace kestrava {

struct App;

// The first item of the replays, clips or recordings with that path: its title when
// set, else its date text; otherwise file_name_title.
std::string open_file_title(const App& app, const std::filesystem::path& file);

// The file name up to its last dot, with invalid text replaced; the whole name when
// it has no dot or only a leading one; empty without a file name.
std::string file_name_title(const std::filesystem::path& file);

}  // namespace kestrava
