// The library scan over 10,000 replays in 12 month folders (all with a record,
// one in ten with an upload tag, every one with its thumbnail) against the floor
// of the same tree read with a bare readdir + fstatat + lgetxattr loop and one
// readdir of the thumbnails folder.
#include "gallery/library_scan.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <system_error>

#include "gallery/meta.h"
#include "platform/streams.h"
#include "support/ratio.h"
#include "youtube/upload_tag.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10'000;
constexpr int kMonths = 12;

// The media folder, made once in a scratch folder on the first use and removed at exit.
class MediaFolder {
   public:
    MediaFolder() {
        const char* base = std::getenv("KESTRAVA_TEST_SCRATCH");
        // An unset or empty variable falls back to the system's temporary folder.
        // create_directories comes first because mkdtemp doesn't create missing parent folders.
        const fs::path scratch =
            base != nullptr && *base != '\0' ? fs::path(base) : fs::temp_directory_path();
        fs::create_directories(scratch);
        std::string templ = (scratch / "bench_library_scan.XXXXXX").string();
        // mkdtemp writes the unique suffix over the X's in place, so the template has to be a
        // mutable string, and root_ can be set only after the call.
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        root_ = templ;
        const fs::path thumbs = kestrava::thumbs_root_of(root_) / "replays";
        fs::create_directories(thumbs);
        for (int i = 0; i < kFiles; ++i) {
            const int month = i % kMonths + 1;
            const int day = i / kMonths % 28 + 1;
            // Month, day, hour and minute are the mixed-radix digits of i (12, 28, 24, rest), so
            // no two files share a stem; the seconds add only variety. File 9999 gets month 4, day
            // 22, hour 5, minute 1, second 39: replay_2025-04-22_05-01-39. A repeated stem would
            // reopen the same file without an error, and the counts checked by the benchmarks
            // would fall short.
            const std::string stem =
                fmt::format("replay_2025-{:02}-{:02}_{:02}-{:02}-{:02}", month, day,
                            i / (kMonths * 28) % 24, i / (kMonths * 28 * 24), i % 60);
            const fs::path folder = root_ / "Replays" / fmt::format("2025-{:02}", month);
            fs::create_directories(folder);
            touch(folder / (stem + ".mp4"));
            // The two conditions cycle independently, so all four kinds of record occur: file 0
            // has both the text and the flag, 3 only the text, 5 only the flag, 1 neither.
            const kestrava::Meta meta{"Counter-Strike 2", i % 3 == 0 ? "Победа в раунде" : "",
                                      i % 5 == 0};
            if (!kestrava::write_meta(folder / (stem + ".mp4"), meta)) std::abort();
            // Tags files 0, 10, 20 and so on, 1,000 in all, which is the kFiles / 10 that
            // scan_thread_10000 expects in uploaded.
            if (i % 10 == 0 &&
                !kestrava::write_stream(folder / (stem + ".mp4"), kestrava::kUploadTagStream,
                                        fmt::format("vid{:07}\tUCchannel", i))) {
                std::abort();
            }
            touch(thumbs / (stem + ".thumb"));
        }
    }
    ~MediaFolder() {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing, since
        // an exception leaving a destructor would end the program.
        fs::remove_all(root_, ec);
    }
    MediaFolder(const MediaFolder&) = delete;
    MediaFolder& operator=(const MediaFolder&) = delete;

    const fs::path& root() const { return root_; }

   private:
    static void touch(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) std::abort();
        ::close(fd);
    }

    fs::path root_;
};

const MediaFolder& media() {
    // Built by the first caller and shared by both benchmarks, so they read the same tree
    // whichever of them runs first.
    static const MediaFolder instance;
    return instance;
}

void scan_thread_10000(benchmark::State& state) {
    // Fetched before the loop, so making the tree is never part of the timing.
    const fs::path& root = media().root();
    for (auto _ : state) {
        // A promise can be fulfilled only once, so each pass needs a new pair.
        std::promise<kestrava::ScanResult> sender;
        std::future<kestrava::ScanResult> receiver = sender.get_future();
        // Called directly rather than through a std::thread, so starting a thread here adds
        // nothing to the figure.
        kestrava::scan_thread(std::move(sender), root, kestrava::thumbs_root_of(root));
        // The optional lets the result be destroyed at a chosen point, by reset() while the timer
        // is paused, instead of at the closing brace inside the timing.
        std::optional<kestrava::ScanResult> result = receiver.get();
        if (result->items[0].size() != kFiles || result->uploaded.size() != kFiles / 10) {
            state.SkipWithError("the scan missed files");
        }
        benchmark::DoNotOptimize(result);
        // Freed outside the timing: the UI, not the scan, lets go of a result.
        state.PauseTiming();
        result.reset();
        state.ResumeTiming();
    }
}
// MinTime becomes part of the registered name as "/min_time:2.000", and main looks the benchmark
// up by that full name, so the two must change together.
BENCHMARK(scan_thread_10000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// readdir of a folder, calling take(folder fd, name, stat) for each entry.
template <typename Take>
void read_folder(const std::string& path, Take&& take) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return;
    const int fd = ::dirfd(dir);
    while (const dirent* ent = ::readdir(dir)) {
        // The dot entries are dropped here, so they don't enter the count of replays.
        if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // The name points into the entry readdir returned and may be overwritten by the next read
        // of this folder, so take must copy it if it needs it longer.
        take(ent->d_name, st);
    }
    ::closedir(dir);
}

void raw_listing_10000(benchmark::State& state) {
    const std::string replays = (media().root() / "Replays").native();
    const std::string thumbs = (kestrava::thumbs_root_of(media().root()) / "replays").native();
    char meta[4096];
    char tag[4096];
    for (auto _ : state) {
        std::size_t found = 0;
        read_folder(replays, [&](const char* month, const struct stat& st) {
            if (!S_ISDIR(st.st_mode)) return;
            const std::string folder = replays + "/" + month;
            read_folder(folder, [&](const char* name, const struct stat&) {
                const std::string path = folder + "/" + name;
                // Both attributes are asked for on each file, though only one in ten was given a
                // tag; a missing attribute returns -1 and the file is still counted.
                const ssize_t m =
                    ::lgetxattr(path.c_str(), "user.lanternal.meta", meta, sizeof meta);
                const ssize_t t =
                    ::lgetxattr(path.c_str(), "user.lanternal.youtube", tag, sizeof tag);
                benchmark::DoNotOptimize(m);
                benchmark::DoNotOptimize(t);
                ++found;
            });
        });
        DIR* dir = ::opendir(thumbs.c_str());
        while (dir != nullptr && ::readdir(dir) != nullptr) ++found;
        if (dir != nullptr) ::closedir(dir);
        // 10,000 replays plus 10,000 thumbnails plus "." and "..", which the plain readdir loop
        // over the thumbnails doesn't filter out: 20,002.
        if (found != 2 * kFiles + 2) state.SkipWithError("the floor missed files");
    }
}
BENCHMARK(raw_listing_10000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    // The second and third strings must match the registered benchmark names, suffix included.
    return kestrava::bench::run_with_ratios(
        argc, argv,
        {{"scan_vs_raw_listing", "scan_thread_10000/min_time:2.000",
          "raw_listing_10000/min_time:2.000", 2.0, 0.0}});
}
