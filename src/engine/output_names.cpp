/*
 * Reserves a free output name by creating an empty companion file, and later moves the written
 * companion to that name without overwriting. Between the two calls the caller fills the
 * companion; a failure of that work is passed to finish_part_file, which then deletes it.
 */
#include "engine/output_names.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/file_copy.h"
#include "platform/text.h"

namespace kestrava {

namespace {

constexpr int kMaxNameNumber = 999;
constexpr int kRenameTries = 3;
constexpr auto kRenamePause = std::chrono::milliseconds(300);

// Links are not followed, so a symbolic link whose target is gone still counts as a taken name.
bool exists_no_follow(const std::filesystem::path& path) {
    struct stat st {};
    return fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void remove_quietly(const std::filesystem::path& path) { unlink(path.c_str()); }

}  // namespace

std::optional<OutputPair> unique_output_path(const std::filesystem::path& folder,
                                             std::string_view stem) {
    for (int n = 1; n <= kMaxNameNumber; ++n) {
        std::string name = n == 1 ? fmt::format("{}.mp4", stem) : fmt::format("{}_{}.mp4", stem, n);
        std::filesystem::path final_path = folder / name;
        if (exists_no_follow(final_path)) continue;
        std::filesystem::path part = folder / (name + ".part");
        // O_EXCL makes the creation itself the reservation: if two callers both find clip.mp4
        // free, one creates clip.mp4.part and the other moves on to clip_2.mp4.
        int fd = open(part.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        close(fd);
        return OutputPair{std::move(final_path), std::move(part)};
    }
    return std::nullopt;
}

std::expected<void, std::string> finish_part_file(std::optional<std::string> failure,
                                                  const std::filesystem::path& part,
                                                  const std::filesystem::path& final_path) {
    if (failure) {
        remove_quietly(part);
        return std::unexpected(std::move(*failure));
    }
    for (int attempt = 0; attempt < kRenameTries; ++attempt) {
        // The pause comes before the second and third tries only, so a lasting failure costs 600
        // ms here.
        if (attempt > 0) std::this_thread::sleep_for(kRenamePause);
        if (renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) == 0)
            return {};
        // The file system cannot rename without replacing: trying again cannot help.
        if (errno == EINVAL) break;
    }
    // A hard link fails when the final name exists, so nothing is replaced; once it succeeds,
    // removing the companion drops only the second name of the same data.
    if (link(part.c_str(), final_path.c_str()) == 0) {
        remove_quietly(part);
        return {};
    }
    auto copied = copy_to_new_file(part, final_path);
    if (copied) {
        remove_quietly(part);
        return {};
    }
    return std::unexpected(
        fmt::format("файл записан, но не переименован: {} ({})", path_text(part), copied.error()));
}

}  // namespace kestrava
