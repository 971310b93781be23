/*
 * Reads the ring folder into a sorted list of segments and maps moments onto it. The list is
 * filtered, reduced to its times, and those are searched; a segment's mtime is taken as its end,
 * and the one before it as its start. Only the wait loop depends on the running clock, and it
 * looks at the folder afresh on each pass.
 */
#include "engine/ring_segments.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "gallery/media_names.h"

namespace kestrava {

namespace {

constexpr FileTime kFirstSegmentTicks = 50'000'000;     // 5 s
constexpr FileTime kLongestSegmentTicks = 600'000'000;  // 60 s
constexpr FileTime kRingPastMargin = 6'000'000;         // 0.6 s
constexpr auto kRingWaitLimit = std::chrono::seconds(4);
constexpr auto kRingWaitStep = std::chrono::milliseconds(250);

// Closes the stream on every way out of its scope; unique_ptr does not call it for a null handle.
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The ranges are spelled out so that the locale has no say, and slashes, colons, quotes and spaces
// are refused.
bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

}  // namespace

// Size and path break ties between equal times, so the result does not depend on the order in
// which readdir returns the entries.
bool segment_before(const RingSegment& a, const RingSegment& b) {
    if (a.mtime != b.mtime) return a.mtime < b.mtime;
    if (a.size != b.size) return a.size < b.size;
    return a.path.compare(b.path) < 0;
}

bool is_segment_file(std::string_view name) {
    if (!std::all_of(name.begin(), name.end(), is_name_byte)) return false;
    std::string_view ext = name_extension(name);
    return ext == "ts" || ext == "mkv";
}

std::vector<RingSegment> list_ring_segments(const std::filesystem::path& folder) {
    std::vector<RingSegment> list;
    DirHandle dir(opendir(folder.c_str()));
    if (!dir) return list;
    // The descriptor belongs to the stream and must not be closed separately.
    const int fd = dirfd(dir.get());
    while (const dirent* entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (!is_segment_file(name)) continue;
        struct stat st {};
        // A file deleted since readdir fails here and is skipped, so one vanished segment does not
        // spoil the listing.
        if (fstatat(fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        list.push_back({file_time_from_timespec(st.st_mtim), static_cast<std::uint64_t>(st.st_size),
                        folder / name});
    }
    // Every value comes from its own fresh query, so no entry needs reading again.
    std::stable_sort(list.begin(), list.end(), segment_before);
    return list;
}

std::vector<RingSegment> drop_small_segments(std::vector<RingSegment> segments) {
    std::erase_if(segments, [](const RingSegment& s) { return s.size <= kSmallSegmentBytes; });
    return segments;
}

std::vector<FileTime> segment_times(std::span<const RingSegment> segments) {
    std::vector<FileTime> times;
    times.reserve(segments.size());
    for (const auto& s : segments) times.push_back(s.mtime);
    return times;
}

double ticks_to_seconds(FileTime ticks) {
    // Whole seconds and the remainder are converted apart to keep precision: 12'500'000 ticks give
    // 1 + 0.25.
    return static_cast<double>(ticks / kFileTimeTicksPerSecond) +
           static_cast<double>(ticks % kFileTimeTicksPerSecond) * 100.0 / 1e9;
}

// The times must be ascending. With times of 10 and 20 s, a moment of 14 s gives index 1 and
// offset 4; a moment of exactly 10 s also falls in the second segment, at offset 0.
std::optional<SegmentSpot> locate_in_segments(std::span<const FileTime> times, FileTime floor,
                                              FileTime moment) {
    auto found = std::find_if(times.begin(), times.end(), [&](FileTime t) { return moment < t; });
    if (found == times.end()) return std::nullopt;
    const auto i = static_cast<std::size_t>(found - times.begin());
    // The first segment has no predecessor to mark its start. For a time of 10 s and a floor of 7
    // s, the start is 7 and not 5.
    FileTime start = i > 0 ? times[i - 1] : std::max(times[0] - kFirstSegmentTicks, floor);
    // Limits the effect of a gap in the ring: with neighbours at 10 and 100 s the start becomes
    // 40, and a moment of 30 s gets offset 0 instead of a negative one.
    start = std::max(start, times[i] - kLongestSegmentTicks);
    const double offset = moment < start ? 0.0 : ticks_to_seconds(moment - start);
    return SegmentSpot{i, offset};
}

void wait_for_ring_past(const std::filesystem::path& ring, FileTime moment) {
    // The limit runs on the steady clock, so a change of the system time cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + kRingWaitLimit;
    const FileTime target = moment + kRingPastMargin;
    while (std::chrono::steady_clock::now() < deadline) {
        // A folder that cannot be opened is tried again until the limit, as is one with no
        // entries.
        if (DirHandle dir{opendir(ring.c_str())}) {
            const int fd = dirfd(dir.get());
            std::optional<FileTime> newest;
            while (const dirent* entry = readdir(dir.get())) {
                std::string_view name = entry->d_name;
                if (name == "." || name == "..") continue;
                struct stat st {};
                if (fstatat(fd, entry->d_name, &st, 0) != 0) continue;
                FileTime t = file_time_from_timespec(st.st_mtim);
                if (!newest || t > *newest) newest = t;
            }
            if (newest && *newest >= target) return;
        }
        std::this_thread::sleep_for(kRingWaitStep);
    }
}

}  // namespace kestrava
