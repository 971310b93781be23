// The YouTube link against its floors, in one run:
// - upload throughput: upload_video of a 1 GiB file (page cache warm) against
//   `curl -T` of the same file with the same headers to a fresh upload URL of the
//   same stand-in (sink mode); medians of 5, time ratio limit 1.1;
// - upload memory: the resident size, sampled every 100 ms while a 2 GiB sparse
//   file uploads, grows by at most the 1 MiB read buffer plus 16 MiB;
// - queries: is_uploaded, watch_link_for_file and is_uploading for 200 tiles over
//   a list of 10,000 entries and 20 jobs against 600 std::map::find under a mutex,
//   limit 3x;
// - reconciliation: 10,000 library files matching their entries against building
//   the path sets of the same inputs, limit 3x.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/ratio.h"
#include "tools/fake_google_server.h"
#include "youtube/api.h"
#include "youtube/cloud_index.h"
#include "youtube/path_match.h"
#include "youtube/process_wide.h"
#include "youtube/resumable_upload.h"
#include "youtube/upload_counters.h"
#include "youtube/youtube_state.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestrava::Account;
using kestrava::UploadJob;
using kestrava::UploadPhase;
using kestrava::UploadState;
using kestrava::Video;
using kestrava::YouTubeService;
using kestrava::YouTubeState;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr const char* kRefreshToken = "rt-bench";

// Uses the folder named by the environment variable, or the system's temporary one when it is
// unset or empty. mkdtemp replaces the six X in place, which is why it gets the string's own
// buffer; each run thus has a folder of its own.
fs::path scratch_folder() {
    const char* base = std::getenv("KESTRAVA_TEST_SCRATCH");
    const fs::path root =
        base != nullptr && *base != '\0' ? fs::path(base) : fs::temp_directory_path();
    fs::create_directories(root);
    std::string pattern = (root / "bench_youtube.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

// A stand-in in sink mode, its service and a linked account, and a scratch folder.
class Setting {
   public:
    Setting()
        : google_({"--sink", "--refresh-token", kRefreshToken}, std::chrono::seconds(3600)),
          folder_(scratch_folder()) {
        service_.api_base = google_.base();
        service_.token_url = google_.url("/token");
        service_.revoke_url = google_.url("/revoke");
        service_.ca_file = google_.ca_file();
        account_.client_id = "client";
        account_.client_secret = "secret";
        account_.refresh_token = kRefreshToken;
        account_.channel = "Канал";
        account_.channel_id = "UC1";
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor. Files
    // left by a run that returned early go with the folder.
    ~Setting() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    const YouTubeService& service() const { return service_; }
    const Account& account() const { return account_; }
    const fs::path& folder() const { return folder_; }
    const kestrava::test::FakeGoogle& google() const { return google_; }

   private:
    kestrava::test::FakeGoogle google_;
    fs::path folder_;
    YouTubeService service_;
    Account account_;
};

Setting& setting() {
    static Setting instance;
    return instance;
}

// The fixed seed gives the same bytes on every run. Whole 1 MiB blocks are written, so a size that
// is not a multiple is rounded up: 1.5 MiB would give a 2 MiB file.
void write_random_file(const fs::path& path, std::uint64_t size) {
    std::mt19937_64 generator(17);
    std::string block(kMiB, '\0');
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t done = 0; done < size; done += block.size()) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
            const std::uint64_t word = generator();
            std::memcpy(block.data() + i, &word, 8);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

// Reads the file once so both sides start with it in the page cache.
void warm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string block(kMiB, '\0');
    // A short last block ends the loop, but its bytes have been read by then.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
}

// The three signals are locals that upload_video refers to while it runs. Both the link and the
// error text are handed back unchanged.
std::expected<std::string, std::string> upload(const fs::path& file) {
    Setting& s = setting();
    kestrava::Guarded<float> progress{0.0F};
    std::atomic<bool> cancel{false};
    std::atomic<bool> sent{false};
    auto link = kestrava::upload_video(s.service(), s.account(), file, "Повтор",
                                       kestrava::UploadSignals{progress, cancel, sent});
    // If the upload left sent set, one is taken off the process-wide count of uploads awaiting an
    // answer. The exchange clears the flag in the same step, so that happens once.
    if (sent.exchange(false)) kestrava::uploads_awaiting_answer.fetch_sub(1);
    return link;
}

// A fresh upload URL and a token, as the upload makes them, for curl.
struct CurlTarget {
    std::string url;
    std::string token;
};

// Gets a token, then posts the metadata to open a resumable session; the Location header of the
// answer is the URL to send the file to. The size announced here must be that of the file curl
// sends. The token goes out unchanged as the whole Authorization value, here and in curl_put.
std::expected<CurlTarget, std::string> fresh_target(std::uint64_t size) {
    Setting& s = setting();
    kestrava::HttpAgent agent = kestrava::new_api_agent(s.service());
    auto token = kestrava::fetch_access_token(agent, s.service(), s.account());
    if (!token) return std::unexpected(token.error());
    kestrava::HttpRequest start;
    start.method = "POST";
    start.url =
        s.service().api_base + "/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status";
    start.headers = {{"Authorization", *token},
                     {"X-Upload-Content-Length", fmt::format("{}", size)},
                     {"X-Upload-Content-Type", "video/mp4"},
                     {"Content-Type", "application/json; charset=utf-8"}};
    start.body =
        R"({"snippet":{"categoryId":"20","title":"curl"},"status":{"privacyStatus":"unlisted"}})";
    auto answer = agent.request(start);
    if (!answer) return std::unexpected(answer.error());
    const std::string* location = answer->header("location");
    if (location == nullptr) return std::unexpected(std::string("no location"));
    return CurlTarget{*location, *token};
}

// With -T curl sends a PUT. --fail turns an HTTP error into a non-zero exit status, which becomes
// false here. The empty Expect header stops curl from waiting for a 100 Continue before it sends
// the body.
bool curl_put(const fs::path& file, const CurlTarget& target) {
    Setting& s = setting();
    auto child = kestrava::spawn(kestrava::Command{
        .program = "/usr/bin/curl",
        .args = {"-sS", "--fail", "--http1.1", "--cacert", s.service().ca_file.native(), "-T",
                 file.native(), "-H", "Authorization: " + target.token, "-H",
                 "Content-Type: video/mp4", "-H", "Expect:", "-o", "/dev/null", target.url}});
    if (!child) return false;
    const auto status = child->wait();
    return status && status->success();
}

// Takes a copy because it sorts. Five values give the one at index 2; an even count gives the
// upper of the middle two. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print_throughput() {
    const fs::path file = setting().folder() / "gigabyte.mp4";
    constexpr std::uint64_t size = 1024 * kMiB;
    write_random_file(file, size);
    warm(file);
    std::vector<double> ours;
    std::vector<double> curl;
    // The two sides take turns, so a slow drift in the machine's speed touches both.
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        const auto link = upload(file);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!link) {
            fmt::print("youtube_upload_throughput: upload failed: {}\n", link.error());
            return;
        }
        ours.push_back(took);
        // The session is opened before the clock restarts, so curl's time covers its process start
        // and the transfer, while ours covers the whole upload_video call.
        const auto target = fresh_target(size);
        if (!target) {
            fmt::print("youtube_upload_throughput: no upload URL: {}\n", target.error());
            return;
        }
        start = std::chrono::steady_clock::now();
        if (!curl_put(file, *target)) {
            fmt::print("youtube_upload_throughput: curl failed\n");
            return;
        }
        curl.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Decimal megabytes: 1 GiB is about 1074 MB, so a median of 2 s prints 537 MB/s. The ratio
    // compares times, not speeds: 2.1 s against 2.0 s is 1.05 and passes.
    const double mb = static_cast<double>(size) / 1e6;
    const double ratio = median(ours) / median(curl);
    fmt::print(
        "youtube_upload_throughput: {:.0f} MB/s vs curl -T {:.0f} MB/s, time {:.2f}x "
        "(limit 1.10x) {}\n",
        mb / median(ours), mb / median(curl), ratio, ratio <= 1.1 ? "ok" : "OVER");
    fs::remove(file);
}

// The value follows the label as blanks, a number and "kB"; stoull skips the blanks and stops at
// the unit. Gives 0 when the line is not found.
std::uint64_t rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6));
    }
    return 0;
}

void print_memory() {
    const fs::path file = setting().folder() / "sparse.mp4";
    { std::ofstream create(file, std::ios::binary); }
    // Extending the empty file gives it its length without writing data, so reading it yields
    // zeros and takes little disk space.
    fs::resize_file(file, 2048 * kMiB);
    const std::uint64_t before = rss_kib();
    std::atomic<bool> done{false};
    // Plain, not atomic: while the sampler runs it alone touches this, and the main thread reads
    // it after join.
    std::uint64_t peak = before;
    std::thread sampler([&] {
        while (!done.load()) {
            peak = std::max(peak, rss_kib());
            std::this_thread::sleep_for(100ms);
        }
    });
    const auto link = upload(file);
    // Must come before join, or the sampler would never leave its loop.
    done = true;
    sampler.join();
    const std::uint64_t growth = peak > before ? peak - before : 0;
    // Sizes are in KiB, so the limit is 17 * 1024 = 17408, the 1 MiB buffer plus 16 MiB. A failed
    // upload is named on the same line, since its growth says little.
    fmt::print("youtube_upload_rss_growth: {:.1f} MiB (limit 17 MiB) {}{}\n",
               static_cast<double>(growth) / 1024.0, growth <= 17 * 1024 ? "ok" : "OVER",
               link ? "" : " (upload failed: " + link.error() + ")");
    fs::remove(file);
}

// --- queries ---

std::string media_path(int i) {
    // The number is padded to five digits: 7 gives replay_00007.mp4. Uploaded files, jobs and
    // unknown tiles are told apart by number ranges alone.
    return fmt::format("/v/Kestrava/Replays/2024-03/replay_{:05}.mp4", i);
}

// A state with 10,000 uploaded files and 20 jobs, linked.
YouTubeState& query_state() {
    // Built once and shared by the tile and reconciliation benchmarks, so what one changes the
    // other sees.
    static YouTubeState state = [] {
        const fs::path data = setting().folder() / "query-data";
        fs::create_directories(data);
        YouTubeService service = setting().service();
        // Set on a copy of the service, so the shared one in setting() keeps its own value.
        service.protect_place = {setting().folder() / "keys", {}};
        YouTubeState loaded = YouTubeState::load(data / "youtube.dat", service);
        loaded.account = setting().account();
        auto videos = loaded.uploaded->lock();
        // Odd entries carry the account's channel id and even ones an empty id; library_inputs
        // repeats this pattern.
        for (int i = 0; i < 10000; ++i)
            videos->emplace(media_path(i),
                            Video{fmt::format("id{:05}", i), i % 2 ? "UC1" : "", true});
        // Numbers 20000 to 20019 lie outside the uploaded range, so no job shares a path with an
        // uploaded file. Odd ones are Running and even ones Done, ten of each.
        for (int i = 0; i < 20; ++i) {
            UploadJob job;
            job.path = media_path(20000 + i);
            job.state->set(UploadState{i % 2 ? UploadPhase::Running : UploadPhase::Done, ""});
            loaded.jobs.push_back(std::move(job));
        }
        return loaded;
    }();
    return state;
}

// The 200 tiles: half uploaded files, some uploading, the rest neither.
const std::vector<fs::path>& tiles() {
    static const std::vector<fs::path> paths = [] {
        std::vector<fs::path> out;
        for (int i = 0; i < 200; ++i) {
            // Tiles 0 to 99 take numbers 0, 97, up to 9603, all uploaded. Tiles 100 to 109 map to
            // jobs 20000 to 20009, of which five are Running. The remaining 90 start at 30110 and
            // match nothing.
            const int n = i < 100 ? i * 97 : i < 110 ? 20000 + (i - 100) : 30000 + i;
            out.emplace_back(media_path(n));
        }
        return out;
    }();
    return paths;
}

// One iteration makes 200 x 3 = 600 calls, the same number as the finds in BM_map_finds.
void BM_tile_queries(benchmark::State& state) {
    YouTubeState& youtube = query_state();
    const auto& paths = tiles();
    for (auto _ : state) {
        for (const fs::path& path : paths) {
            benchmark::DoNotOptimize(youtube.is_uploaded(path));
            benchmark::DoNotOptimize(youtube.watch_link_for_file(path));
            benchmark::DoNotOptimize(youtube.is_uploading(path));
        }
    }
}

void BM_map_finds(benchmark::State& state) {
    std::map<std::string, Video> videos;
    for (int i = 0; i < 10000; ++i)
        videos.emplace(media_path(i), Video{fmt::format("id{:05}", i), "UC1", true});
    std::mutex lock;
    // The keys are made before timing starts, so the loop measures locking and lookup without
    // building strings.
    std::vector<std::string> keys;
    for (const fs::path& path : tiles()) keys.push_back(path.native());
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            for (const std::string& key : keys) {
                // Taken anew for each find, so the floor includes 600 lock and unlock pairs.
                std::lock_guard guard(lock);
                benchmark::DoNotOptimize(videos.find(key));
            }
        }
    }
}

// Registration order counts: by default benchmarks run in this order, and BM_reconcile_matching,
// registered later, empties the job list that the tile queries need.
BENCHMARK(BM_tile_queries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_map_finds)->Unit(benchmark::kMicrosecond);

// --- reconciliation ---

struct LibraryInputs {
    fs::path media_dir = "/v/Kestrava";
    std::vector<fs::path> paths;
    std::map<fs::path, kestrava::UploadTag> tags;
};

const LibraryInputs& library_inputs() {
    static const LibraryInputs inputs = [] {
        LibraryInputs out;
        for (int i = 0; i < 10000; ++i) {
            out.paths.emplace_back(media_path(i));
            // Same paths, ids and channel ids as in query_state, so each library file meets an
            // entry that agrees with it.
            out.tags.emplace(media_path(i),
                             kestrava::UploadTag{fmt::format("id{:05}", i), i % 2 ? "UC1" : ""});
        }
        return out;
    }();
    return inputs;
}

void BM_reconcile_matching(benchmark::State& state) {
    YouTubeState& youtube = query_state();
    // Done outside the timed loop on the shared state; the jobs stay gone for whatever runs
    // afterwards.
    youtube.jobs.clear();
    const LibraryInputs& inputs = library_inputs();
    for (auto _ : state)
        youtube.reconcile_with_library(inputs.media_dir, inputs.paths, inputs.tags);
}

// Builds both sets afresh in each iteration, 20,000 insertions in total. Reserving first keeps
// regrowth out of the floor.
void BM_path_sets(benchmark::State& state) {
    const LibraryInputs& inputs = library_inputs();
    for (auto _ : state) {
        kestrava::PathMatchSet tagged;
        tagged.reserve(inputs.tags.size());
        for (const auto& entry : inputs.tags) tagged.insert_path(entry.first);
        kestrava::PathMatchSet library;
        library.reserve(inputs.paths.size());
        for (const fs::path& path : inputs.paths) library.insert_path(path);
        benchmark::DoNotOptimize(tagged.size() + library.size());
    }
}

BENCHMARK(BM_reconcile_matching)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_path_sets)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Comes first because libcurl's global set-up should be done before other threads use it. The
    // shared Setting is first built inside print_memory, after both set-up calls.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    kestrava::start_process_layer();
    // Memory first, before any earlier upload has grown the heap.
    print_memory();
    print_throughput();
    // The exit status comes from these ratio checks; the two functions above just print their
    // verdicts.
    return kestrava::bench::run_with_ratios(
        argc, argv,
        {{"youtube_tile_queries_vs_map_finds", "BM_tile_queries", "BM_map_finds", 3.0},
         {"youtube_reconcile_vs_path_sets", "BM_reconcile_matching", "BM_path_sets", 3.0}});
}
