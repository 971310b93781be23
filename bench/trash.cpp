// Moving 200 files to the trash with move_to_recycle_bin against the floor of a plain
// g_file_trash loop over the same files. The trash is a private one (XDG_DATA_HOME in
// a folder on the build's disk), emptied between rounds.

#include "platform/trash.h"

#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/program_paths.h"
#include "support/ratio.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 200;

// The folder is made on the first call and shared by all later ones. mkdtemp writes the chosen
// name over the X characters in place, hence the mutable string.
const fs::path& bench_folder() {
    static const fs::path folder = [] {
        fs::path base = kestrava::exe_dir();
        if (base.empty()) base = fs::current_path();
        std::string templ = (base / "trash-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) std::abort();
        return fs::path(templ);
    }();
    return folder;
}

// Uses the same 200 names each round, recreating what the last round moved away. Each temporary
// stream closes at the end of its statement, so the contents are written before the file is
// trashed.
std::vector<fs::path> make_files() {
    const fs::path folder = bench_folder() / "files";
    fs::create_directories(folder);
    std::vector<fs::path> paths;
    for (int i = 0; i < kFiles; ++i) {
        paths.push_back(folder / ("replay_" + std::to_string(i) + ".mp4"));
        std::ofstream(paths.back()) << "replay";
    }
    return paths;
}

// GLib keeps the home trash in Trash under XDG_DATA_HOME. Emptying it stops names from colliding
// with those of the previous round.
void empty_trash() {
    std::error_code ignored;
    fs::remove_all(bench_folder() / "data" / "Trash", ignored);
}

void BM_move_to_recycle_bin(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        empty_trash();
        const auto paths = make_files();
        state.ResumeTiming();
        const auto moved = kestrava::move_to_recycle_bin(paths);
        // A shorter result means that some files were not moved, which would make the time
        // meaningless.
        if (moved.size() != paths.size()) state.SkipWithError("files stayed");
    }
}
// Wall time also counts waiting for the disk, which CPU time would miss.
BENCHMARK(BM_move_to_recycle_bin)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_g_file_trash_loop(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        empty_trash();
        const auto paths = make_files();
        state.ResumeTiming();
        for (const auto& path : paths) {
            GFile* file = g_file_new_for_path(path.c_str());
            if (g_file_trash(file, nullptr, nullptr) == FALSE) state.SkipWithError("trash failed");
            g_object_unref(file);
        }
    }
}
BENCHMARK(BM_g_file_trash_loop)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before GLib is first used, because it remembers the user data folder once it has
    // looked it up.
    setenv("XDG_DATA_HOME", (bench_folder() / "data").c_str(), 1);
    const int rc = kestrava::bench::run_with_ratios(
        argc, argv,
        {{"trash_vs_g_file_trash", "BM_move_to_recycle_bin/real_time",
          "BM_g_file_trash_loop/real_time", 1.1, 0.0}});
    std::error_code ignored;
    fs::remove_all(bench_folder(), ignored);
    return rc;
}
