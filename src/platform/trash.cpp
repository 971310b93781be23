/*
 * Hands each path to GIO's trash, then looks at the disk in a second pass, so the result rests on
 * what is there afterwards and not on what GIO reported.
 */
#include "platform/trash.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace kestrava {

namespace {

// lstat does not follow links, so a dangling symlink still counts as present. Errors other than a
// missing path, such as EACCES, count as not gone.
bool gone(const std::filesystem::path& path) {
    struct stat facts {};
    if (lstat(path.c_str(), &facts) == 0) return false;
    return errno == ENOENT || errno == ENOTDIR;
}

void trash_one(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    if (g_file_trash(file, nullptr, &error) == FALSE) {
        std::fprintf(stderr, "trash %s: %s\n", path.c_str(),
                     error != nullptr ? error->message : "failed");
        if (error != nullptr) g_error_free(error);
    }
    g_object_unref(file);
}

}  // namespace

std::vector<std::filesystem::path> move_to_recycle_bin(
    const std::vector<std::filesystem::path>& paths) {
    std::vector<std::filesystem::path> moved;
    for (const auto& path : paths) trash_one(path);
    for (const auto& path : paths) {
        if (gone(path)) moved.push_back(path);
    }
    return moved;
}

}  // namespace kestrava
