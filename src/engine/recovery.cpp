/*
 * Joins the pieces that interrupted recordings left in their work folders and announces each
 * outcome. startup_thread purges partial files first, then recover_recordings walks the folders in
 * name order, passes over those not older than the cutoff and runs the same join as an ordinary
 * stop. A folder whose join fails is kept, so its pieces remain available.
 */
#include "engine/recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "engine/ring_segments.h"
#include "engine/save_join.h"
#include "gallery/local_stamp.h"
#include "gallery/media_names.h"
#include "gallery/partial_purge.h"
#include "notify/notify.h"
#include "platform/text.h"
#include "player/media_probe.h"

namespace kestrava {

namespace {

namespace fs = std::filesystem;

constexpr double kWholeRecording = 10'000'000.0;  // seconds: far beyond any recording

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// The names of a folder's entries with `keep`, sorted by their bytes.
template <class Keep>
std::vector<std::string> sorted_names(const fs::path& folder, Keep&& keep) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return names;
    while (const dirent* entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // The filter gets the open folder's descriptor, so it can examine an entry by name without
        // building a path.
        if (keep(dirfd(dir.get()), entry->d_name)) names.emplace_back(name);
    }
    // Byte order is recording order for the pieces, because their numbers are padded with zeros:
    // 000009 comes before 000010.
    std::sort(names.begin(), names.end());
    return names;
}

// A symbolic link to a folder is refused, so recovery neither joins nor deletes through it.
bool is_real_folder(int dir_fd, const char* name) {
    struct stat st {};
    return fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// In UTF-8 the bytes after a character's first have 10 as their top bits: 0xBF masked with 0xC0
// gives 0x80, while 0xD0 gives 0xC0.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string folder_stamp(std::string_view name, const std::tm& now) {
    // The first 19 bytes are the stamp, so <stamp>_234 loses its milliseconds. A continuation byte
    // right after them would mean that the cut splits a character; such a name, like one of
    // another shape, gets the current time instead.
    if (name.size() >= 19 && (name.size() == 19 || !is_continuation_byte(name[19])) &&
        name[4] == '-' && name[10] == '_')
        return std::string(name.substr(0, 19));
    return stamp_text(now);
}

std::optional<FileTime> folder_creation_time(const fs::path& folder) {
    struct statx sx {};
    if (statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &sx) != 0)
        return std::nullopt;
    // Not every file system records a creation time, so the time of the last status change stands
    // in for it. The reference is only bound here; the mask test below returns before it is read
    // when neither time was supplied.
    const statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
    if (!(sx.stx_mask & (STATX_BTIME | STATX_CTIME))) return std::nullopt;
    return file_time_from_timespec(timespec{static_cast<time_t>(t.tv_sec), t.tv_nsec});
}

std::vector<std::expected<fs::path, std::string>> recover_recordings(const fs::path& ffmpeg,
                                                                     const fs::path& media_root,
                                                                     FileTime cutoff,
                                                                     std::uint32_t fps) {
    std::vector<std::expected<fs::path, std::string>> results;
    if (!media_root.is_absolute()) return results;
    const fs::path root = cache_dir(media_root) / "record";
    for (const std::string& name : sorted_names(root, is_real_folder)) {
        const fs::path folder = root / name;
        // A folder of this run (or one whose age cannot be told) is left alone.
        const std::optional<FileTime> made = folder_creation_time(folder);
        if (!made || *made >= cutoff) continue;
        const auto pieces =
            sorted_names(folder, [](int, const char* n) { return is_segment_file(n); });
        if (pieces.empty()) {
            std::error_code ec;
            fs::remove_all(folder, ec);
            continue;
        }
        // The interrupted recording's settings are not at hand, so its track layout is read from
        // the first piece. If the probe fails, three_tracks is false.
        const auto info = probe_media(ffmpeg, folder / pieces.front());
        SaveJoin job;
        job.ffmpeg = ffmpeg;
        job.kind_dir = recordings_dir(media_root);
        job.stamp = folder_stamp(name, local_time(file_time_now()));
        job.prefix = "record_";
        job.no_name_text = "не удалось создать файл записи";
        job.request.folder = folder;
        job.request.names = pieces;
        // The recorded span is not known either, so the join starts at the beginning of the first
        // piece, sets no out-point and takes a duration no recording reaches.
        job.request.start_offset = 0.0;
        job.request.duration = kWholeRecording;
        job.request.fps = fps;
        job.request.three_tracks = info && info->split_tracks;
        job.request.list_path = folder / "list.txt";
        auto saved = run_save_join(std::move(job));
        if (saved) {
            // The pieces are deleted only once the joined file exists.
            std::error_code ec;
            fs::remove_all(folder, ec);
            results.emplace_back(*saved);
        } else {
            results.emplace_back(std::unexpected(
                fmt::format("{}; куски записи остались в {}", saved.error(), path_text(folder))));
        }
    }
    return results;
}

void startup_thread(StartupInputs inputs) {
    try {
        // Purging does not need ffmpeg, so it precedes the test that ends the thread without it.
        purge_partial_files(inputs.media_root, inputs.cutoff);
        if (!inputs.ffmpeg) return;
        for (const auto& result :
             recover_recordings(*inputs.ffmpeg, inputs.media_root, inputs.cutoff, inputs.fps)) {
            if (result) {
                show_toast(ToastKind::Success,
                           "Прерванная запись восстановлена\nОна в разделе «Записи»");
            } else {
                show_toast(
                    ToastKind::Warning,
                    fmt::format("Прерванную запись не удалось восстановить\n{}", result.error()));
            }
        }
    } catch (const std::exception& e) {
        fmt::print(stderr, "Восстановление записей прервано: {}\n", e.what());
    }
}

}  // namespace kestrava
