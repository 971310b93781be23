// The title shown for a media file: the user's title, or one made from the
// file's kind and time stamp, with the captured game in front when known.
#pragma once

#include <filesystem>
#include <string>

#include "gallery/meta.h"

namespace kestrava {

// The title from a file path and its record, touching no file. A stored title is
// shown as is. Otherwise "Повтор от 12.03.2025, 14:05" for
// replay_2025-03-12_14-05-33.mp4 ("Нарезка"/"Запись" for clips and recordings),
// or the word and the whole stem when the name carries no readable stamp; with a
// stored game, "{game} — " and that title in lower case.
std::string title_for(const std::filesystem::path& path, const Meta& meta);

// title_for with the file's own record (read_meta). Never fails.
std::string display_title(const std::filesystem::path& path);

}  // namespace kestrava
