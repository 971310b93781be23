/*
 * Walks each media kind's folder two levels deep and unlinks the entries that are both old enough
 * and partial by name.
 */
#include "gallery/partial_purge.h"

#include <unistd.h>

#include "gallery/folder_listing.h"
#include "gallery/media_names.h"

namespace kestrava {

bool is_partial_file_name(std::string_view name) {
    const std::string_view ext = name_extension(name);
    return ext == "part" || ext == "fc";
}

void purge_partial_files(const std::filesystem::path& root, FileTime before) {
    for (const MediaKind kind : kMediaKinds) {
        for (const DirEntry& entry : list_files_two_levels(kind_dir(root, kind))) {
            // Strictly earlier: a file stamped exactly at the cut-off stays.
            if (entry.last_write < before && is_partial_file_name(entry.name)) {
                ::unlink(entry.path.c_str());
            }
        }
    }
}

}  // namespace kestrava
