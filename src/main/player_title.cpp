/*
 * Finds a title for a file by searching the three galleries in a fixed order for an exactly equal
 * path, and falls back to the file name when none holds it.
 */
#include "main/player_title.h"

#include "main/app.h"
#include "platform/text.h"

namespace kestrava {

std::string file_name_title(const std::filesystem::path& file) {
    const std::string name = file.filename().native();
    const std::size_t dot = name.rfind('.');
    // For example, "a.b.mp4" gives "a.b", while ".cache" and ".." stay whole.
    if (name == ".." || dot == std::string::npos || dot == 0) return lossy_utf8(name);
    return lossy_utf8(std::string_view(name).substr(0, dot));
}

std::string open_file_title(const App& app, const std::filesystem::path& file) {
    for (const GalleryView* view : {&app.replays, &app.clips, &app.recordings}) {
        for (const LibraryItem& item : view->items()) {
            if (item.path != file) continue;
            return item.title.empty() ? item.when : item.title;
        }
    }
    return file_name_title(file);
}

}  // namespace kestrava
