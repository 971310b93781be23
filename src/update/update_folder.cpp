/*
 * Lists the possible download folders and opens the first that passes the privacy checks. Each
 * candidate is created where missing, opened, and then judged through its descriptor, which the
 * caller receives for later file operations. A rejected candidate only supplies the reason
 * reported if none works.
 */
#include "update/update_folder.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace kestrava {

namespace {

constexpr mode_t kPrivateMode = 0700;

// Makes the folder and its missing parents, each 0700.
void make_folders(const std::filesystem::path& folder) {
    // Grows the path one component at a time: "/a/b" skips "/" and then makes "/a" and "/a/b".
    std::filesystem::path partial;
    for (const auto& component : folder) {
        partial /= component;
        if (partial == partial.root_path()) continue;
        // Failures are ignored, as an existing folder is one of them; the open that follows
        // reports a real problem. Existing folders keep their mode.
        mkdir(partial.c_str(), kPrivateMode);
    }
}

std::expected<UniqueFd, std::string> open_checked(const std::filesystem::path& folder) {
    make_folders(folder);
    // O_NOFOLLOW refuses a link only as the last component; links among the parents are still
    // followed.
    UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::unexpected(fmt::format("{}: {}", folder.native(), os_error_text(errno)));
    struct stat facts {};
    if (fstat(fd.get(), &facts) != 0) {
        return std::unexpected(fmt::format("{}: {}", folder.native(), os_error_text(errno)));
    }
    // 077 covers the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is
    // refused.
    if (!S_ISDIR(facts.st_mode) || facts.st_uid != geteuid() || (facts.st_mode & 077) != 0) {
        return std::unexpected(fmt::format("{}: папка не личная", folder.native()));
    }
    return fd;
}

}  // namespace

std::vector<std::filesystem::path> update_folder_candidates(
    const std::optional<std::string>& xdg_cache_home, const std::optional<std::string>& home,
    const std::filesystem::path& data_folder) {
    std::vector<std::filesystem::path> folders;
    const std::filesystem::path tail = std::filesystem::path("Kestrava") / "updates";
    // An empty value is not absolute, so it counts as unset. HOME is consulted only then; it is no
    // second try when the XDG folder turns out unusable.
    if (xdg_cache_home && std::filesystem::path(*xdg_cache_home).is_absolute()) {
        folders.push_back(std::filesystem::path(*xdg_cache_home) / tail);
    } else if (home && std::filesystem::path(*home).is_absolute()) {
        folders.push_back(std::filesystem::path(*home) / ".cache" / tail);
    }
    if (!data_folder.empty()) folders.push_back(data_folder / "updates");
    return folders;
}

std::expected<PrivateFolder, std::string> open_private_folder(
    const std::vector<std::filesystem::path>& candidates) {
    // Reported as it stands only for an empty list; otherwise the last candidate's reason replaces
    // it.
    std::string reason = "нет папки для загрузки";
    for (const auto& folder : candidates) {
        auto fd = open_checked(folder);
        if (fd) return PrivateFolder{folder, std::move(*fd)};
        reason = std::move(fd.error());
    }
    return std::unexpected("Не удалось сохранить: " + reason);
}

}  // namespace kestrava
