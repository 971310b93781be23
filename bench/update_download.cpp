// The update download of a 256 MiB installer from the loopback HTTPS server, through
// download_update (https, a 0600 partial file, SHA-256 piece by piece, rename), against the
// floor of `curl --cacert … -o file` followed by `sha256sum file` from the same server.
// Also prints the download's peak resident memory growth (limit 16 MiB).
#include "update/update_download.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "platform/process.h"
#include "support/ratio.h"
#include "tools/loopback_https_server.h"
#include "update/sha256.h"

namespace {

namespace fs = std::filesystem;

// 256 * 1048576 = 268,435,456 bytes, a whole number of the 1 MiB blocks written below.
constexpr std::uint64_t kSize = 256ull << 20;

// The served installer, its announcement and a download folder, made once.
class Setting {
   public:
    Setting() : server_(std::chrono::seconds(3600)) {
        const char* base = std::getenv("KESTRAVA_TEST_SCRATCH");
        const fs::path root =
            base != nullptr && *base != '\0' ? fs::path(base) : fs::temp_directory_path();
        fs::create_directories(root);
        std::string pattern = (root / "bench_update.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        folder_ = pattern;
        const fs::path served = folder_ / "served.run";
        // The fixed seed gives the same bytes, and so the same hash, on every run.
        std::mt19937_64 generator(11);
        std::string block(1 << 20, '\0');
        kestrava::Sha256 hash;
        {
            // The inner scope closes the stream, so the whole file is flushed before the server is
            // told about it.
            std::ofstream out(served, std::ios::binary);
            // 256 rounds of one 1 MiB block. Hashing each block as it is written avoids holding
            // the installer in memory or reading it back.
            for (std::uint64_t done = 0; done < kSize; done += block.size()) {
                // Fills the block one 8-byte word at a time; its size must stay a multiple of 8,
                // or the last copy would run past the end.
                for (std::size_t i = 0; i < block.size(); i += 8) {
                    const std::uint64_t word = generator();
                    std::memcpy(block.data() + i, &word, 8);
                }
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
                hash.update(block);
            }
        }
        server_.set_routes({{"/Setup.run", {{"file", served.native()}}}});
        // Size and hash have to describe exactly the bytes served, so both come from the loop that
        // wrote them.
        info_ = kestrava::UpdateInfo{.version = "9.0.0",
                                     .notes = "",
                                     .download_url = server_.url("/Setup.run"),
                                     .sha256 = kestrava::to_hex(hash.finish()),
                                     .size = kSize};
        // The server's own CA file goes with its address, as the system's certificates would not
        // vouch for a loopback server.
        options_.endpoint = kestrava::UpdateEndpoint{server_.base(), server_.ca_file()};
        options_.xdg_cache_home = (folder_ / "cache").native();
        options_.data_folder = folder_ / "data";
    }
    ~Setting() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    const kestrava::UpdateInfo& info() const { return info_; }
    const kestrava::DownloadOptions& options() const { return options_; }
    const kestrava::test::LoopbackHttps& server() const { return server_; }
    const fs::path& folder() const { return folder_; }

   private:
    kestrava::test::LoopbackHttps server_;
    fs::path folder_;
    kestrava::UpdateInfo info_;
    kestrava::DownloadOptions options_;
};

// Built on first use and destroyed at normal exit, which removes the folder. The memory
// measurement and both benchmarks thus share one server and one file.
Setting& setting() {
    static Setting instance;
    return instance;
}

// True only if the program started, could be waited for and ended successfully. It blocks until
// the child exits.
bool run(const std::string& program, std::vector<std::string> args) {
    auto child = kestrava::spawn(kestrava::Command{.program = program, .args = std::move(args)});
    if (!child) return false;
    const auto status = child->wait();
    return status && status->success();
}

void BM_update_download(benchmark::State& state) {
    Setting& s = setting();
    for (auto _ : state) {
        std::atomic<std::uint64_t> progress{0};
        const auto result = kestrava::download_update(s.info(), progress, s.options());
        if (!result) {
            state.SkipWithError(result.error().c_str());
            // The benchmark library requires leaving the loop after an error; returning also omits
            // the throughput figure.
            return;
        }
    }
    // Four iterations count as 1 GiB, from which the library derives bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_curl_and_sha256sum(benchmark::State& state) {
    Setting& s = setting();
    const fs::path file = s.folder() / "curl.run";
    for (auto _ : state) {
        // The second command runs only if the first succeeds. --fail makes curl exit with an error
        // on an HTTP error status, so an error page is not hashed as if it were the installer.
        if (!run("/usr/bin/curl", {"-sS", "--fail", "--cacert", s.server().ca_file().native(), "-o",
                                   file.native(), s.info().download_url}) ||
            !run("/usr/bin/sha256sum", {file.native()})) {
            state.SkipWithError("curl or sha256sum failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// Wall time is needed for a fair comparison, since curl and sha256sum work in child processes
// whose CPU time is not charged to this one.
BENCHMARK(BM_update_download)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_curl_and_sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// The field is passed with its colon, such as "VmRSS:", and its length marks where the number
// begins. Parsing stops at the unit, and a missing field gives 0.
std::uint64_t status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field)) return std::stoull(line.substr(std::strlen(field)));
    }
    return 0;
}

// One download with the peak resident size reset before it.
void print_memory_growth() {
    // Fetched before the baseline is read, so building the 256 MiB file and starting the server
    // are not counted as growth.
    Setting& s = setting();
    // Writing 5 resets the kernel's peak resident size to the current one. The temporary stream
    // closes at the end of the statement, so the reset takes effect before the next reading.
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::uint64_t before = status_kib("VmRSS:");
    std::atomic<std::uint64_t> progress{0};
    const auto result = kestrava::download_update(s.info(), progress, s.options());
    const std::uint64_t peak = status_kib("VmHWM:");
    // Readings are in KiB, so 16 * 1024 is the 16 MiB limit. The verdict is only printed and does
    // not change the exit code.
    fmt::print("update_download_peak_rss_growth: {:.1f} MiB (limit 16 MiB) {}{}\n",
               static_cast<double>(peak - before) / 1024.0,
               peak - before <= 16 * 1024 ? "ok" : "OVER",
               result ? "" : " (download failed: " + result.error() + ")");
}

}  // namespace

int main(int argc, char** argv) {
    kestrava::start_process_layer();
    // Measured before the benchmarks, because memory left resident by earlier downloads would
    // raise the baseline and hide growth.
    print_memory_growth();
    return kestrava::bench::run_with_ratios(
        argc, argv,
        {{"update_download_vs_curl_sha256sum", "BM_update_download/iterations:4/real_time",
          "BM_curl_and_sha256sum/iterations:4/real_time", 1.2}});
}
