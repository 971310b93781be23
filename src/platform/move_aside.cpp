/*
 * Renames a damaged file to the first free numbered name in its own folder. The kernel's
 * no-replace rename makes the test for a free name and the move one step; where it is refused, a
 * check followed by a plain rename takes over.
 */
#include "platform/move_aside.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace kestrava {

namespace {

constexpr int kLastNumber = 99;

// Only the last dot counts: a.b.json gives a.b, while .json stays whole.
std::string name_without_extension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// Moves without replacing on a file system that refuses RENAME_NOREPLACE: the
// name is checked free first. Another program creating it in between is the one
// window this leaves open.
int rename_if_free(const std::filesystem::path& from, const std::filesystem::path& to) {
    // lstat does not follow links, so a dangling link also counts as a taken name.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    return 0;
}

}  // namespace

std::filesystem::path damaged_file_name(const std::filesystem::path& file, int number) {
    std::string name = name_without_extension(file.filename().string());
    name += number > 1 ? fmt::format(".{}.bad.json", number) : std::string(".bad.json");
    std::filesystem::path result = file;
    result.replace_filename(name);
    return result;
}

std::expected<std::filesystem::path, int> move_aside_damaged(const std::filesystem::path& file) {
    bool noreplace_refused = false;
    for (int number = 1; number <= kLastNumber; ++number) {
        const std::filesystem::path target = damaged_file_name(file, number);
        int err = 0;
        if (!noreplace_refused) {
            if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) !=
                0)
                err = errno;
            // The refusal is remembered: this number is retried with the fallback at once, and
            // later numbers skip renameat2.
            if (err == EINVAL || err == ENOSYS) noreplace_refused = true;
        }
        if (noreplace_refused) err = rename_if_free(file, target);
        if (err == 0) return target;
        if (err != EEXIST) return std::unexpected(err);
    }
    return std::unexpected(EEXIST);
}

}  // namespace kestrava
