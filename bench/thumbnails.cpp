// Thumbnails, cold and warm.
// Cold: 40 videos of 1280x720 x 10 s (GOP 5 s, as the captures write them), all
// made Ready through one view, against the same 40 FFmpeg runs started one after
// another through spawn with their output drained.
// Warm: 40 loads of valid thumbnail files against 40 bare decodes of the same
// JPEG bytes with one TurboJPEG handle.
// Needs the test display (scripts/test-env.sh) for the view's textures and FFmpeg
// on PATH.
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/data_dir.h"
#include "gallery/gallery_view.h"
#include "gallery/run_with_timeout.h"
#include "gallery/thumbnail_cache.h"
#include "gallery/thumbnail_make.h"
#include "platform/process.h"
#include "support/ratio.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrava;

constexpr int kVideos = 40;

fs::path ffmpeg() {
    const char* path = std::getenv("PATH");
    // Initialised by the first call only, so the PATH of that moment decides the program for the
    // whole run.
    static const auto found = find_ffmpeg("/nonexistent", path == nullptr ? "" : path);
    if (!found) {
        std::fprintf(stderr, "bench_thumbnails: no ffmpeg on PATH\n");
        std::abort();
    }
    return *found;
}

// The videos (one encoded, copied 40 times) and their thumbnail paths, made once.
class Videos {
   public:
    Videos() {
        const char* base = std::getenv("KESTRAVA_TEST_SCRATCH");
        const fs::path root =
            base != nullptr && *base != '\0' ? fs::path(base) : fs::temp_directory_path();
        fs::create_directories(root);
        // mkdtemp replaces the six X in place, so it needs a writable string, and folder_ can be
        // set only afterwards.
        std::string templ = (root / "bench_thumbnails.XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        folder_ = templ;
        const fs::path first = folder_ / "source.mp4";
        // 10 s at 30 fps are 300 frames; a keyframe interval of 150 frames gives the 5 s GOP.
        Command encode{
            .program = ffmpeg(),
            .args = {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                     "testsrc2=size=1280x720:rate=30:duration=10", "-c:v", "libx264", "-preset",
                     "veryfast", "-g", "150", "-pix_fmt", "yuv420p", first.string()}};
        if (!run_with_timeout(std::move(encode), std::chrono::minutes(5)) || !fs::exists(first)) {
            std::abort();
        }
        // Copies cost far less than 40 encodes, and each item still has its own path and thumbnail
        // file.
        for (int i = 0; i < kVideos; ++i) {
            LibraryItem item;
            item.path = folder_ / fmt::format("replay_2025-03-12_14-05-{:02}.mp4", i);
            item.thumb = folder_ / ".cache" / "thumbs" / "replays" /
                         fmt::format("replay_2025-03-12_14-05-{:02}.thumb", i);
            item.size = 1;
            fs::copy_file(first, item.path);
            items_.push_back(std::move(item));
        }
    }
    ~Videos() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    Videos(const Videos&) = delete;
    Videos& operator=(const Videos&) = delete;

    const std::vector<LibraryItem>& items() const { return items_; }
    // Deletes the folder that holds the thumbnail files of all items. The items themselves stay as
    // they are, so the method can be const.
    void forget_thumbnails() const {
        std::error_code ec;
        fs::remove_all(folder_ / ".cache", ec);
    }

   private:
    fs::path folder_;
    std::vector<LibraryItem> items_;
};

// The first call encodes and copies the videos, which takes long, so the benchmarks call this
// before their timed loops. The folder is removed when the static is destroyed at exit.
const Videos& videos() {
    static const Videos instance;
    return instance;
}

bool gl_context() {
    // The hidden window exists only for its context. A failure is remembered too: later calls
    // return false without trying again.
    static GLFWwindow* const window = []() -> GLFWwindow* {
        if (glfwInit() != GLFW_TRUE) return nullptr;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        return glfwCreateWindow(64, 64, "bench_thumbnails", nullptr, nullptr);
    }();
    if (window == nullptr) return false;
    glfwMakeContextCurrent(window);
    return true;
}

void view_cold_40(benchmark::State& state) {
    if (!gl_context()) {
        // A run skipped with an error is not recorded by the reporter, so the cold check then
        // prints "not measured" rather than a wrong ratio.
        state.SkipWithError("no OpenGL context (no test display?)");
        return;
    }
    const auto& items = videos().items();
    PathSet shown;
    for (const LibraryItem& item : items) shown.insert(item.path);
    for (auto _ : state) {
        // Deleting the old thumbnails and building a new view stay off the clock. Both are needed
        // in each iteration, or thumbnails from the one before could be reused.
        state.PauseTiming();
        videos().forget_thumbnails();
        GalleryView view(ffmpeg());
        view.set_items(items);
        state.ResumeTiming();
        view.request_thumbnails(shown);
        // Polling happens on this thread, where the GL context is current. The 1 ms sleep keeps
        // the wait from taking a core away from the FFmpeg runs, at the price of noticing the last
        // texture slightly late.
        while (view.textures().size() < items.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            view.poll_thumbnails();
            // With one failed item the texture count would stay below 40 and the loop would not
            // end.
            if (view.failures().size() > 0) {
                state.SkipWithError("a thumbnail failed");
                return;
            }
        }
    }
}
// Real time is what counts here, since FFmpeg works in processes of its own. This has to run
// before the warm benchmarks: it deletes the files that warm_items() makes only once.
BENCHMARK(view_cold_40)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void spawn_floor_40(benchmark::State& state) {
    const auto& items = videos().items();
    const fs::path program = ffmpeg();
    std::array<char, 65536> buffer{};
    for (auto _ : state) {
        for (const LibraryItem& item : items) {
            Command command{.program = program, .args = thumbnail_args("1", item.path)};
            command.out = Stdio::Pipe;
            auto child = spawn(command);
            if (!child) std::abort();
            std::size_t total = 0;
            while (true) {
                // A pipe hands over the picture in pieces, so the sizes are added up until read
                // returns 0 at the end of the output. Draining comes before wait(), as a child
                // blocked on a full pipe would not exit.
                const ssize_t got = ::read(child->stdout_fd(), buffer.data(), buffer.size());
                if (got <= 0) break;
                total += static_cast<std::size_t>(got);
            }
            // A short or overlong picture ends the program, so the floor is not taken from runs
            // that did less work.
            if (total != kThumbRgbaBytes || !child->wait()) std::abort();
        }
    }
}
BENCHMARK(spawn_floor_40)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Valid thumbnail files for the warm runs (made through one cold pass).
const std::vector<LibraryItem>& warm_items() {
    // The benchmark library may call a warm benchmark several times while it looks for an
    // iteration count; the static makes the thumbnails on the first call only.
    static const bool made = [] {
        const auto& items = videos().items();
        for (const LibraryItem& item : items) {
            if (!load_or_make_thumbnail(ffmpeg(), item.path, item.thumb)) std::abort();
        }
        return true;
    }();
    (void)made;
    return videos().items();
}

void load_warm_40(benchmark::State& state) {
    const auto& items = warm_items();
    for (auto _ : state) {
        for (const LibraryItem& item : items) {
            auto thumbnail = load_thumbnail(item.path, item.thumb);
            if (!thumbnail) std::abort();
            // Without this the compiler could drop work whose result is not used.
            benchmark::DoNotOptimize(thumbnail);
        }
    }
}
// Without a fixed iteration count or UseRealTime the registered name gets no suffix, and main
// looks it up as plain load_warm_40.
BENCHMARK(load_warm_40)->Unit(benchmark::kMillisecond);

// The files are read into memory before the loop, so the floor holds only the decoding, with one
// handle and one output buffer for all pictures.
void decode_floor_40(benchmark::State& state) {
    std::vector<std::string> jpegs;
    for (const LibraryItem& item : warm_items()) {
        std::string bytes;
        {
            std::FILE* f = std::fopen(item.thumb.c_str(), "rb");
            if (f == nullptr) std::abort();
            std::array<char, 65536> chunk{};
            std::size_t got = 0;
            while ((got = std::fread(chunk.data(), 1, chunk.size(), f)) > 0)
                bytes.append(chunk.data(), got);
            std::fclose(f);
        }
        // The JPEG data starts after the first 8 bytes of a thumbnail file: one of 5,008 bytes
        // gives 5,000 bytes to decode. substr throws if the file is shorter than 8 bytes.
        jpegs.push_back(bytes.substr(8));
    }
    tjhandle handle = tjInitDecompress();
    std::vector<unsigned char> rgba(kThumbRgbaBytes);
    for (auto _ : state) {
        for (const std::string& jpeg : jpegs) {
            // A pitch of 0 means rows without padding, kThumbWidth * 4 bytes each in RGBA. Any
            // result but 0 is an error.
            if (tjDecompress2(handle, reinterpret_cast<const unsigned char*>(jpeg.data()),
                              jpeg.size(), rgba.data(), kThumbWidth, 0, kThumbHeight, TJPF_RGBA,
                              0) != 0) {
                std::abort();
            }
            benchmark::DoNotOptimize(rgba.data());
        }
    }
    tjDestroy(handle);
}
BENCHMARK(decode_floor_40)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The names must match the registered ones exactly, suffixes included: after a change to
    // Iterations(3) or UseRealTime() the old name is not found and the check prints "not
    // measured". With a limit of 1.15, a floor of 4,000 ms allows the view 4,600 ms.
    return kestrava::bench::run_with_ratios(
        argc, argv,
        {{"cold thumbnails through one view vs bare FFmpeg runs",
          "view_cold_40/iterations:3/real_time", "spawn_floor_40/iterations:3/real_time", 1.15},
         {"warm thumbnail loads vs bare JPEG decodes", "load_warm_40", "decode_floor_40", 1.5}});
}
