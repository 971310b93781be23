/*
 * Walks the application folders in order and returns the name of the first entry that fits the
 * program. Each folder is listed and sorted, each file gets a desktop id, and only the first file
 * with a given id is read, parsed and matched. Nothing is cached, so every search reads the disk
 * again.
 */
#include "platform/desktop_entry_search.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "platform/desktop_entry.h"

namespace kestrava {

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kMaxEntryBytes = 1 << 20;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// The entries of one folder tree, sorted by path; links to files are followed.
std::vector<fs::path> desktop_files(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    // An error ends the walk but keeps the files found so far; a missing folder gives an empty
    // list.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A separate error code keeps one unreadable file or broken link from ending the whole
        // walk.
        std::error_code type_ec;
        if (it->path().extension() == ".desktop" && it->is_regular_file(type_ec)) {
            files.push_back(it->path());
        }
    }
    // Directory order is unspecified; sorting makes the first match the same on each run.
    std::sort(files.begin(), files.end());
    return files;
}

// For the folder /usr/share/applications, the file kde/foo.desktop below it gets the id
// kde-foo.desktop.
std::string desktop_id(const fs::path& dir, const fs::path& file) {
    std::string id = file.lexically_relative(dir).string();
    std::replace(id.begin(), id.end(), '/', '-');
    return id;
}

std::optional<std::string> read_small_file(const fs::path& file) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    // The size is checked before reading, so a file over 1 MiB is never loaded.
    if (ec || size > kMaxEntryBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::optional<std::string> find_desktop_entry_name_in(const std::vector<fs::path>& dirs,
                                                      std::string_view exe,
                                                      std::string_view wm_instance,
                                                      std::string_view wm_class) {
    std::set<std::string> seen;
    for (const fs::path& dir : dirs) {
        for (const fs::path& file : desktop_files(dir)) {
            // The id is recorded before the file is read, so an entry that is hidden, too large or
            // unparsable still shadows later ones.
            if (!seen.insert(desktop_id(dir, file)).second) continue;
            const std::optional<std::string> text = read_small_file(file);
            if (!text) continue;
            const std::optional<DesktopEntry> entry = parse_desktop_entry(*text);
            if (entry && desktop_entry_matches(*entry, exe, wm_instance, wm_class)) {
                return entry->name;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> find_desktop_entry_name(std::string_view exe,
                                                   std::string_view wm_instance,
                                                   std::string_view wm_class) {
    const std::vector<fs::path> dirs =
        application_dirs_from(env("XDG_DATA_HOME"), env("HOME"), env("XDG_DATA_DIRS"));
    return find_desktop_entry_name_in(dirs, exe, wm_instance, wm_class);
}

}  // namespace kestrava
