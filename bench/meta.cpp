// read_meta over 10,000 media files against the floor of reading the same
// attribute with a bare open + fgetxattr + close loop.
#include "gallery/meta.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/ratio.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10'000;

// The files, made once in a scratch folder on the first use and removed at exit.
class MediaFiles {
   public:
    MediaFiles() {
        const char* base = std::getenv("KESTRAVA_TEST_SCRATCH");
        const fs::path root =
            base != nullptr && *base != '\0' ? fs::path(base) : fs::temp_directory_path();
        fs::create_directories(root);
        std::string templ = (root / "bench_meta.XXXXXX").string();
        // Replaces the X's in templ with a unique suffix and creates the folder, so runs side by
        // side don't share files.
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        folder_ = templ;
        paths_.reserve(kFiles);
        for (int i = 0; i < kFiles; ++i) {
            // The index padded to five digits makes each name unique, from 00000 to 09999, all in
            // one flat folder.
            fs::path path = folder_ / fmt::format("replay_2025-03-12_14-05-{:05}.mp4", i);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) std::abort();
            ::close(fd);
            // The text goes to every third file and the flag to every fifth, so records of
            // differing content are read: file 15 has both, file 1 neither.
            const kestrava::Meta meta{"Counter-Strike 2", i % 3 == 0 ? "Победа в раунде" : "",
                                      i % 5 == 0};
            if (!kestrava::write_meta(path, meta)) std::abort();
            // The path is moved away here, so this has to stay the last use of it in the pass.
            paths_.push_back(std::move(path));
        }
        // One read of everything first, so neither side pays for the fresh writes.
        for (const fs::path& path : paths_) kestrava::read_meta(path);
    }
    ~MediaFiles() {
        std::error_code ec;
        // Errors go into ec and are dropped, because a throwing destructor would end the program.
        fs::remove_all(folder_, ec);
    }
    MediaFiles(const MediaFiles&) = delete;
    MediaFiles& operator=(const MediaFiles&) = delete;

    const std::vector<fs::path>& paths() const { return paths_; }

   private:
    fs::path folder_;
    std::vector<fs::path> paths_;
};

const MediaFiles& files() {
    // Made on the first call and kept until exit, so the references to its paths held by both
    // benchmarks stay valid.
    static const MediaFiles instance;
    return instance;
}

void read_meta_10000(benchmark::State& state) {
    // Taken before the loop, which keeps creating and pre-reading the files out of the timing.
    // Both benchmarks walk this same list in the same order.
    const auto& paths = files().paths();
    for (auto _ : state) {
        for (const fs::path& path : paths) {
            kestrava::Meta meta = kestrava::read_meta(path);
            // Makes the compiler treat the record as used, so the read can't be optimised away.
            benchmark::DoNotOptimize(meta);
        }
    }
}
BENCHMARK(read_meta_10000)->Unit(benchmark::kMillisecond);

void raw_fgetxattr_10000(benchmark::State& state) {
    const auto& paths = files().paths();
    char buffer[4096];
    for (auto _ : state) {
        for (const fs::path& path : paths) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            // One call into a fixed stack buffer, with no size query and no allocation, keeps this
            // side down to the bare system calls. A value over 4096 bytes would give -1 instead of
            // data.
            const ssize_t got = ::fgetxattr(fd, "user.lanternal.meta", buffer, sizeof buffer);
            ::close(fd);
            benchmark::DoNotOptimize(got);
            benchmark::DoNotOptimize(buffer);
        }
    }
}
BENCHMARK(raw_fgetxattr_10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // These names carry no suffix because the benchmarks above are registered without MinTime;
    // adding it there would change the names to look up here.
    return kestrava::bench::run_with_ratios(
        argc, argv,
        {{"read_meta_vs_fgetxattr", "read_meta_10000", "raw_fgetxattr_10000", 1.5, 0.0}});
}
