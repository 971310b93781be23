/*
 * Builds the library's item lists from the media folder on a detached thread and hands them back
 * through a future. start_scan launches scan_thread, which runs scan_library; that calls
 * scan_folder for each kind to list files, turn matching names into items, sort them and then drop
 * leftover thumbnails. Upload tags from all three kinds gather in one map of the result. Names are
 * mostly handled as string views into paths or local strings, so the order of moves matters. The
 * pruning compares stems with the finished items, so it has to run after they are built.
 */
#include "gallery/library_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>
#include <unordered_set>

#include "gallery/day_number.h"
#include "gallery/media_names.h"
#include "gallery/meta.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMediaExtension = ".mp4";
// make_item builds names with this ending and remove_orphan_thumbnails looks for it, so both have
// to use the same value.
constexpr std::string_view kThumbExtension = ".thumb";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The parts of a media file's name: "{prefix}{date}_{time}.mp4".
struct MediaName {
    std::string_view date;  // at least "YYYY-MM-DD"
    std::string_view time;  // "HH-MM" and anything after it
    std::int64_t day = 0;
};

// For "replay_2025-03-12_14-05-33.mp4" the prefix and extension come off, and the first "_" splits
// the rest into date "2025-03-12" and time "14-05-33". The returned views point into `name`, which
// must outlive them.
std::optional<MediaName> parse_media_name(std::string_view name) {
    const std::optional<std::string_view> rest = stamp_sort_key(name);
    if (!rest || !rest->ends_with(kMediaExtension)) return std::nullopt;
    const std::string_view body = rest->substr(0, rest->size() - kMediaExtension.size());
    const std::size_t split = body.find('_');
    if (split == std::string_view::npos) return std::nullopt;
    MediaName parsed{body.substr(0, split), body.substr(split + 1)};
    const std::optional<std::int64_t> day = parse_day_number(parsed.date);
    if (!day) return std::nullopt;
    parsed.day = *day;
    const std::string_view t = parsed.time;
    // The length test comes first, so the indexes 0 to 4 that follow stay inside the text.
    if (t.size() < 5 || t[2] != '-' || !is_ascii_digit(t[0]) || !is_ascii_digit(t[1]) ||
        !is_ascii_digit(t[3]) || !is_ascii_digit(t[4])) {
        return std::nullopt;
    }
    return parsed;
}

// The raw bytes of a path's last component.
std::string_view name_bytes(const fs::path& path) {
    const std::string_view native = path.native();
    const std::size_t slash = native.rfind('/');
    return slash == std::string_view::npos ? native : native.substr(slash + 1);
}

// The raw bytes of a path's file stem.
std::string_view raw_stem(const fs::path& path) { return name_stem(name_bytes(path)); }

LibraryItem make_item(DirEntry&& entry, const MediaName& name, std::int64_t today,
                      const fs::path& thumbs_dir, const Meta& meta) {
    LibraryItem item;
    // Must precede the move of entry.path below, because raw_stem returns a view into that path.
    // The raw bytes are kept so that a name with invalid UTF-8 still matches its thumbnail.
    item.thumb = thumbs_dir / fmt::format("{}{}", raw_stem(entry.path), kThumbExtension);
    item.path = std::move(entry.path);
    item.date = fmt::format("{}.{}.{}", name.date.substr(8, 2), name.date.substr(5, 2),
                            name.date.substr(0, 4));
    std::string hour_minute(name.time.substr(0, 5));
    std::replace(hour_minute.begin(), hour_minute.end(), '-', ':');
    item.when = fmt::format("{}, {}", name.day == today ? "Сегодня" : item.date, hour_minute);
    item.game = meta.game;
    item.title = meta.title;
    item.star = meta.star;
    item.search = lower_case(fmt::format("{} {}", meta.title, meta.game));
    item.size = entry.size;
    item.day = name.day;
    item.modified = entry.last_write;
    return item;
}

// Lets unique_ptr close the folder on each way out of the pruning, exceptions included.
struct FolderCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// One stderr line; never throws, so nothing escapes the scan thread.
void report_scan_failure(const char* what) noexcept {
    std::fprintf(stderr, "Сканирование библиотеки прервано: %s\n", what);
}

}  // namespace

std::string file_stem_string(const fs::path& path) {
    if (!path.has_filename()) return {};
    return lossy_utf8(raw_stem(path));
}

std::vector<LibraryItem> items_from_entries(std::vector<DirEntry> entries, std::int64_t today,
                                            const fs::path& thumbs_dir, UploadTags& tags) {
    std::vector<LibraryItem> items;
    items.reserve(entries.size());
    for (DirEntry& entry : entries) {
        // A FIFO, socket or device named like a video is no video; a link is
        // listed only at the first level and stands for itself.
        if (entry.type != EntryType::Regular && entry.type != EntryType::Symlink) continue;
        // `parsed` holds views into this string, so it has to live until make_item has copied the
        // pieces.
        const std::string name = lossy_utf8(entry.name);
        const std::optional<MediaName> parsed = parse_media_name(name);
        if (!parsed) continue;
        Meta meta;
        if (entry.type == EntryType::Regular) {
            // Both streams are read here, by path, without opening the file.
            if (auto bytes = read_stream_by_path(entry.path, kMetaStream)) {
                meta = parse_meta(*bytes);
            }
            upload_tag_entry(tags, entry.path);
        }
        // The entry is given up last, since the stream reads above still need its path.
        items.push_back(make_item(std::move(entry), *parsed, today, thumbs_dir, meta));
    }
    return items;
}

std::optional<std::string_view> stamp_sort_key(std::string_view name) {
    for (const MediaKind kind : kMediaKinds) {
        // Without the prefix the key starts with the year, so byte order follows the zero-padded
        // date and time: "2025-03-12_14-05" sorts above "2025-02-28_23-59".
        if (name.starts_with(kind_prefix(kind))) return name.substr(kind_prefix(kind).size());
    }
    return std::nullopt;
}

std::vector<std::pair<std::optional<std::string_view>, std::size_t>> stamp_sort_keys(
    const std::vector<LibraryItem>& items) {
    std::vector<std::pair<std::optional<std::string_view>, std::size_t>> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The view refers to the item's own path, so the keys are valid only while the items are
        // left unmoved.
        keys.emplace_back(stamp_sort_key(name_bytes(items[i].path)), i);
    }
    return keys;
}

void sort_newest_first(std::vector<LibraryItem>& items) {
    if (items.size() < 2) return;
    auto keys = stamp_sort_keys(items);
    // None sorts below every key, so descending order puts it last.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<LibraryItem> sorted;
    sorted.reserve(items.size());
    // From here only the positions in `keys` are used: each move takes away the path that a key's
    // view refers to.
    for (const auto& key : keys) sorted.push_back(std::move(items[key.second]));
    items = std::move(sorted);
}

void remove_orphan_thumbnails(const fs::path& thumbs_dir, const std::vector<LibraryItem>& items) {
    std::unordered_set<std::string_view> stems;
    stems.reserve(items.size());
    for (const LibraryItem& item : items) stems.insert(raw_stem(item.path));
    const std::unique_ptr<DIR, FolderCloser> dir(::opendir(thumbs_dir.c_str()));
    if (!dir) return;
    // The DIR owns this descriptor. Checking and deleting relative to it keeps both on the folder
    // that was opened, even if its path is changed meanwhile.
    const int fd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (!name.ends_with(kThumbExtension) || stems.contains(name_stem(name))) continue;
        // The folder may be shared with other programs (a media folder in the
        // home makes it the XDG cache): only our own regular files go, never a
        // folder or a link, nor what a link points to.
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        ::unlinkat(fd, entry->d_name, 0);
    }
}

std::vector<LibraryItem> scan_folder(const fs::path& kind_folder, const fs::path& thumbs_dir,
                                     std::int64_t today, UploadTags& tags) {
    std::vector<LibraryItem> items =
        items_from_entries(list_files_two_levels(kind_folder), today, thumbs_dir, tags);
    sort_newest_first(items);
    remove_orphan_thumbnails(thumbs_dir, items);
    return items;
}

ScanResult scan_library(const fs::path& root, const fs::path& thumbs_root) {
    ScanResult result;
    // Set before the early return so the receiver can tell which folder even an empty result
    // belongs to.
    result.root = root;
    // Only a hand-edited settings file can give a relative folder; it would be
    // taken against whatever the working folder is.
    if (!root.is_absolute() || !thumbs_root.is_absolute()) return result;
    // Read once, so all three kinds agree on the day even if midnight passes during the scan.
    const std::int64_t today = today_day_number();
    for (std::size_t k = 0; k < kMediaKinds.size(); ++k) {
        const MediaKind kind = kMediaKinds[k];
        result.items[k] = scan_folder(kind_dir(root, kind), thumbs_root / kind_thumbs_name(kind),
                                      today, result.uploaded);
    }
    return result;
}

void scan_thread(std::promise<ScanResult> sender, fs::path root, fs::path thumbs_root) {
    // An exception leaving a thread's function would terminate the program, hence the catch for
    // everything.
    try {
        sender.set_value(scan_library(root, thumbs_root));
    } catch (const std::exception& e) {
        report_scan_failure(e.what());
    } catch (...) {
        report_scan_failure("неизвестная ошибка");
    }
}

fs::path thumbs_root_of(const fs::path& root) { return root / ".cache" / "thumbs"; }

std::future<ScanResult> start_scan(const fs::path& root) {
    std::promise<ScanResult> sender;
    // Taken before the promise is moved into the thread.
    std::future<ScanResult> receiver = sender.get_future();
    // std::thread copies both paths and takes over the promise, so nothing refers to the caller's
    // `root` after the return.
    std::thread(scan_thread, std::move(sender), root, thumbs_root_of(root)).detach();
    return receiver;
}

}  // namespace kestrava
