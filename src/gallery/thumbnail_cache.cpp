/*
 * Turns a picture and its length into one byte string and back, and moves that string to and from
 * disk. Storing encodes first, so a picture that cannot be encoded creates no temporary file; it
 * then writes under a fresh name and renames. Loading checks the type, size and age of the opened
 * file before it reads and parses the bytes. The only state kept between calls is the counter
 * behind the temporary names.
 */
#include "gallery/thumbnail_cache.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>

#include "gallery/media_names.h"
#include "platform/jpeg.h"
#include "platform/unique_fd.h"

namespace kestrava {
namespace {

constexpr std::size_t kDurationBytes = 8;

// Equal times count as not earlier, so a thumbnail stamped in the same clock tick as its video is
// still valid. Nanoseconds decide only when the seconds match.
bool not_earlier(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

// The whole content of an open file of `size` bytes; none on a short read.
std::optional<std::string> read_all(int fd, std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes.data() + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        // Zero here means the file ended before `size` bytes, as when it shrank after its size was
        // taken.
        if (got <= 0) return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        // A write may take only part of the bytes; the next round goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Makes ".cache" again (the first ".cache" on the way from `thumb` to the root).
void restore_cache_dir(const std::filesystem::path& thumb) {
    // Climbs until the path is "/" or empty. For "/m/.cache/a/x.thumb" it stops at "/m/.cache" and
    // hands "/m" to cache_dir.
    for (std::filesystem::path p = thumb; p.has_relative_path(); p = p.parent_path()) {
        if (p.filename() == ".cache") {
            cache_dir(p.parent_path());
            return;
        }
    }
}

}  // namespace

std::optional<std::string> thumbnail_file_bytes(double duration,
                                                std::span<const std::uint8_t> rgba) {
    if (rgba.size() != kThumbRgbaBytes) return std::nullopt;
    auto jpeg = encode_jpeg(rgba, kThumbWidth, kThumbHeight, kThumbJpegQuality);
    if (!jpeg) return std::nullopt;
    std::string bytes(kDurationBytes, '\0');
    const auto bits = std::bit_cast<std::uint64_t>(duration);
    for (std::size_t i = 0; i < kDurationBytes; ++i) {
        // Shifting fixes the byte order on any machine: 1.0 is 0x3FF0000000000000, so bytes 6 and
        // 7 become F0 and 3F and the others 0.
        bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
    bytes += *jpeg;
    return bytes;
}

std::optional<Thumbnail> parse_thumbnail_file(std::string_view bytes) {
    if (bytes.size() <= kDurationBytes) return std::nullopt;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < kDurationBytes; ++i) {
        bits |= std::uint64_t{static_cast<std::uint8_t>(bytes[i])} << (8 * i);
    }
    const std::string_view jpeg = bytes.substr(kDurationBytes);
    auto rgba =
        decode_jpeg(std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()),
                    kThumbWidth, kThumbHeight);
    if (!rgba) return std::nullopt;
    return Thumbnail{.duration = std::bit_cast<double>(bits), .rgba = std::move(*rgba)};
}

std::optional<Thumbnail> load_thumbnail(const std::filesystem::path& video,
                                        const std::filesystem::path& thumb) {
    struct stat video_stat {};
    if (::stat(video.c_str(), &video_stat) != 0) return std::nullopt;
    // A symbolic link as the last component makes the open fail, and a FIFO cannot block it
    // waiting for a writer; the regular-file test below then rejects the FIFO.
    const UniqueFd fd(::open(thumb.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat thumb_stat {};
    // Asks the descriptor, not the path, so the checks hold for the file that is read even if
    // another is renamed over `thumb` meanwhile.
    if (::fstat(fd.get(), &thumb_stat) != 0 || !S_ISREG(thumb_stat.st_mode) ||
        static_cast<std::uintmax_t>(thumb_stat.st_size) > kThumbFileLimit ||
        !not_earlier(thumb_stat.st_mtim, video_stat.st_mtim)) {
        return std::nullopt;
    }
    const auto bytes = read_all(fd.get(), static_cast<std::size_t>(thumb_stat.st_size));
    if (!bytes) return std::nullopt;
    return parse_thumbnail_file(*bytes);
}

std::filesystem::path thumbnail_temp_path(const std::filesystem::path& thumb, pid_t pid,
                                          std::uint64_t n) {
    const std::string stem(name_stem(thumb.filename().native()));
    return thumb.parent_path() / fmt::format(".{}.{}-{}.thumb", stem, pid, n);
}

bool store_thumbnail(const std::filesystem::path& thumb, double duration,
                     std::span<const std::uint8_t> rgba) {
    const std::filesystem::path folder = thumb.parent_path();
    if (folder.empty() || !thumb.has_filename()) return false;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    restore_cache_dir(thumb);
    const auto bytes = thumbnail_file_bytes(duration, rgba);
    if (!bytes) return false;

    // Shared by all threads: with the process id it gives two simultaneous stores of one thumbnail
    // different temporary names.
    static std::atomic<std::uint64_t> counter{0};
    const std::filesystem::path temp = thumbnail_temp_path(thumb, ::getpid(), counter++);
    const UniqueFd fd(
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    // When the name already exists the open fails, and returning here leaves that file alone, as
    // this call did not create it.
    if (!fd) return false;
    if (!write_all(fd.get(), *bytes) || ::rename(temp.c_str(), thumb.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace kestrava
