// Saving the settings (companion file, fsync, rename, folder fsync) against the
// floor of one write + fsync of the same bytes over the file. Also prints the
// median time of a save, which runs on the user-interface thread.

#include "engine/settings_save.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/settings_json.h"
#include "platform/program_paths.h"
#include "support/ratio.h"

namespace {

namespace fs = std::filesystem;
using kestrava::Engine;
using kestrava::Settings;

// A folder on the build's disk (not a tmpfs, where fsync costs nothing).
const fs::path& bench_folder() {
    static const fs::path folder = [] {
        fs::path base = kestrava::exe_dir();
        if (base.empty()) base = fs::current_path();
        std::string templ = (base / "settings-save-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) std::abort();
        return fs::path(templ);
    }();
    return folder;
}

std::vector<double> save_samples_ms;

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

Settings bench_settings() {
    Settings s = kestrava::default_settings();
    s.window_exe = "Игра.exe";
    s.out_dir = "/home/u/Видео/Kestrava";
    return s;
}

void BM_save_settings(benchmark::State& state) {
    auto engine = std::make_shared<Engine>(bench_folder() / "config.json", std::nullopt,
                                           kestrava::LoadedSettings{bench_settings(), false});
    save_samples_ms.clear();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        kestrava::save_settings(*engine);
        const auto t1 = std::chrono::steady_clock::now();
        save_samples_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    state.counters["median_ms"] = median(save_samples_ms);
}
BENCHMARK(BM_save_settings)->UseRealTime();

// The floor: the plain overwrite a save without the companion file would do.
void BM_write_fsync(benchmark::State& state) {
    const std::string bytes = kestrava::serialize_settings(bench_settings());
    const fs::path path = bench_folder() / "floor.json";
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            state.SkipWithError("open failed");
            break;
        }
        const bool ok =
            write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
            fsync(fd) == 0;
        close(fd);
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
    }
}
BENCHMARK(BM_write_fsync)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const int rc = kestrava::bench::run_with_ratios(
        argc, argv,
        {{"save_settings_vs_write_fsync", "BM_save_settings/real_time", "BM_write_fsync/real_time",
          2.5, 0.0}});
    if (!save_samples_ms.empty()) {
        fmt::print("save_settings median: {:.3f} ms over {} saves\n", median(save_samples_ms),
                   save_samples_ms.size());
    }
    std::error_code ignored;
    fs::remove_all(bench_folder(), ignored);
    return rc;
}
