// What a running clip export costs the window: the player page of the export
// benchmark's file (60 s 1280x720 30 fps, three tracks) with 3 cuts and 2 mutes,
// paused, in the program's own window, while the export the page started with
// Ctrl+S runs, against the same page with no export. Each side is 300 frames at
// about 60 a second; the figure is the median of the UI thread's CPU time per
// frame. Target: at most 1.2x. Needs a display (scripts/test-env.sh start) and the
// file that bench/clip_export.sh makes.
//   bench_export_ui_cost [source]
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/page_window.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrava;

constexpr int kFrames = 300;
constexpr double kLimit = 1.2;
constexpr const char* kName = "export_ui_cost_vs_no_export";

fs::path default_source() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const fs::path folder = ec ? fs::current_path() : self.parent_path();
    return folder / "clip_export_media/Replays/2025-03/replay_2025-03-12_14-05-33.mp4";
}

int not_measured(const std::string& why) {
    fmt::print("{}: not measured ({})\n", kName, why);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    start_process_layer();
    const fs::path source = argc > 1 ? fs::absolute(argv[1]) : default_source();
    if (!fs::exists(source)) return not_measured("run bench/clip_export.sh to make its file");
    const char* path_env = std::getenv("PATH");
    bench::ProgramWindow window;
    if (window.failure) return not_measured(*window.failure);
    bench::LibraryApp page(0, path_env ? path_env : "");
    App& app = page.app;
    if (!app.engine->ffmpeg) return not_measured("ffmpeg not found");
    if (!bench::open_player(app, *app.engine->ffmpeg, source)) {
        return not_measured("the file cannot be probed");
    }
    Player& player = app.player->player;
    player.cuts = {{0, 4}, {20, 26}, {41, 44.5}};
    player.mutes = {{10, 14}, {50, 52}};

    // The export benchmark's encoder.
    page.settings.codec = "libx264";
    page.settings.quality = 23;
    bench::WindowPass pass(window, page);
    pass.frames(5);
    const auto nothing = [](int) {};
    const std::vector<double> idle = bench::paced_frames(pass, kFrames, nothing);

    // Ctrl+S held for one frame starts the page's export.
    pass.pointer.ctrl_s = true;
    pass.frames(1);
    pass.pointer.ctrl_s = false;
    pass.frames(1);
    if (!app.player->pending_save) return not_measured("the page did not start the export");
    const std::vector<double> exporting = bench::paced_frames(pass, kFrames, nothing);
    const bool ran_throughout = app.player->pending_save.has_value();

    // The export ends on its own; its clip goes again.
    while (app.player->pending_save) {
        pass.frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const SaveNotice notice = app.player->save_notice.value_or(SaveNotice{});
    if (notice.clip_path) {
        // The clip, then its month folder and the clips folder when they are empty.
        std::error_code ignored;
        fs::remove(*notice.clip_path, ignored);
        fs::remove(notice.clip_path->parent_path(), ignored);
        fs::remove(notice.clip_path->parent_path().parent_path(), ignored);
    }

    const double idle_cpu = bench::median(idle);
    const double export_cpu = bench::median(exporting);
    const double ratio = export_cpu / std::max(idle_cpu, 1e-9);
    fmt::print("export: {}\n", notice.message);
    fmt::print(
        "frame CPU, median of {} frames each: while exporting {:.1f} us{}, no export {:.1f} us\n",
        kFrames, export_cpu * 1e6, ran_throughout ? "" : " (the export ended early)",
        idle_cpu * 1e6);
    fmt::print("{}: {:.2f}x (limit {:.2f}x) {}\n", kName, ratio, kLimit,
               ratio <= kLimit ? "ok" : "over");
    return 0;
}
