// The whole player page in the program's own window while the pointer drags
// across its timeline every frame: a two-hour file with its whole waveform
// (144,000 levels), 20 cuts and 20 mutes, the scrub's decoder restarts included,
// against the floor of the same page on a 10 s file without sound, nothing on the
// timeline and the pointer away. Each side runs 300 frames at about 60 a second
// on the real clock and counts the UI thread's CPU time (CLOCK_THREAD_CPUTIME_ID)
// per frame, median of the frames. Target: at most 1.5× the floor. Also printed:
// decoder starts per second during the drag (at most 25).
// The files (testsrc2 320×180 at 1 fps, an 8 kHz tone on the long one) are made
// once with FFmpeg next to this program. Needs a display (scripts/test-env.sh start).
//   bench_timeline_drag [ffmpeg]
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/process.h"
#include "player/timeline_geometry.h"
#include "support/page_window.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrava;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 300;

fs::path program_folder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

// The file made once by FFmpeg from lavfi `inputs`; none when FFmpeg fails.
std::optional<fs::path> bench_file(const fs::path& ffmpeg, const std::string& name,
                                   std::vector<std::string> inputs) {
    const fs::path file = program_folder() / name;
    if (fs::exists(file)) return file;
    fmt::print("making {} (once)\n", file.string());
    const fs::path part = program_folder() / (".part." + name);
    std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-y"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    for (const char* a : {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt",
                          "yuv420p", "-c:a", "aac", "-b:a", "32k", "-f", "mp4"}) {
        args.emplace_back(a);
    }
    args.push_back(part.string());
    auto child = spawn({.program = ffmpeg, .args = std::move(args)});
    if (!child) return std::nullopt;
    const auto status = child->wait();
    if (!status || !status->success()) return std::nullopt;
    fs::rename(part, file);
    return file;
}

struct Run {
    double median_frame_cpu = 0.0;  // seconds
    double decoder_starts_per_second = 0.0;
};

// The timeline's rows on the page: the left and right ends of its rows (clear of
// the label column and the playhead's handle) and the middle of the video row, in
// points.
struct TimelinePlace {
    float left = 0;
    float right = 0;
    float video_row_y = 0;
};

// Finds the timeline by moving the pointer over the page until it hovers there:
// down the middle for its top, then along its rows for its ends.
std::optional<TimelinePlace> find_timeline(bench::WindowPass& pass) {
    pass.frames(3);
    ImGuiWindow* central = ImGui::FindWindowByName("##central");
    if (central == nullptr) return std::nullopt;
    const ImGuiID id = central->GetID("##timeline");
    const ImRect content = central->ContentRegionRect;
    const auto hovers = [&](float x, float y) {
        pass.pointer.at = ImVec2(x, y);
        pass.frames(2);
        return ImGui::GetCurrentContext()->HoveredIdPreviousFrame == id;
    };
    const float middle = (content.Min.x + content.Max.x) / 2;
    std::optional<float> top;
    for (float y = content.Min.y; y < content.Max.y && !top; y += 2) {
        if (hovers(middle, y)) top = y;
    }
    std::optional<TimelinePlace> place;
    if (top) {
        const float row_y = *top + kVideoRowTop + kRowHeight / 2;
        float left = content.Min.x;
        while (left < middle && !hovers(left, row_y)) left += 2;
        float right = content.Max.x;
        while (right > middle && !hovers(right, row_y)) right -= 2;
        place = TimelinePlace{
            .left = left + kTimelineLabelWidth + 12, .right = right - 4, .video_row_y = row_y};
    }
    pass.pointer.at.reset();
    return place;
}

// 300 frames of the whole page; with `drag`, the pointer is pressed on the video
// row at the start and swept back and forth 7 points a frame.
Run run_frames(bench::WindowPass& pass, Player& player, std::optional<TimelinePlace> place) {
    float x = place ? place->left : 0;
    float dx = 7;
    if (place) {
        pass.pointer.at = ImVec2(x, place->video_row_y);
        pass.frames(1);
        pass.pointer.down = true;
        pass.frames(1);
    }
    int seeks = 0;
    double last_position = player.position;
    const Clock::time_point start = Clock::now();
    std::vector<double> costs = bench::paced_frames(pass, kFrames, [&](int) {
        if (player.position != last_position) ++seeks;
        last_position = player.position;
        if (!place) return;
        if (x + dx > place->right || x + dx < place->left) dx = -dx;
        x += dx;
        pass.pointer.at = ImVec2(x, place->video_row_y);
    });
    const std::chrono::duration<double> took = Clock::now() - start;
    pass.pointer = {};
    pass.frames(2);
    return {bench::median(std::move(costs)), seeks / took.count()};
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path ffmpeg = fs::absolute(argc > 1 ? argv[1] : "/usr/bin/ffmpeg");
    start_process_layer();
    const auto long_file =
        bench_file(ffmpeg, "timeline_drag_2h.mp4",
                   {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=1:duration=7200", "-f",
                    "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=7200"});
    const auto short_file =
        bench_file(ffmpeg, "timeline_drag_10s.mp4",
                   {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=1:duration=10", "-an"});
    if (!long_file || !short_file) {
        fmt::print("timeline drag: not measured (FFmpeg could not make the files)\n");
        return 0;
    }
    bench::ProgramWindow window;
    if (window.failure) {
        fmt::print("timeline drag: not measured ({})\n", *window.failure);
        return 0;
    }

    // The floor: the short file, nothing on the timeline, the pointer away.
    Run idle;
    {
        bench::LibraryApp page(0);
        if (!bench::open_player(page.app, ffmpeg, *short_file)) {
            fmt::print("timeline drag: not measured (the files cannot be probed)\n");
            return 0;
        }
        bench::WindowPass pass(window, page);
        pass.frames(5);
        idle = run_frames(pass, page.app.player->player, std::nullopt);
    }

    bench::LibraryApp page(0);
    if (!bench::open_player(page.app, ffmpeg, *long_file)) {
        fmt::print("timeline drag: not measured (the files cannot be probed)\n");
        return 0;
    }
    Player& player = page.app.player->player;
    std::size_t levels = 0;
    player.waveform.read([&](std::span<const float> peaks) { levels = peaks.size(); });
    for (int i = 0; i < 20; ++i) {
        const double base = 360.0 * i;
        player.cuts.push_back({base + 10, base + 20});
        player.mutes.push_back({base + 100, base + 130});
    }
    bench::WindowPass pass(window, page);
    const std::optional<TimelinePlace> place = find_timeline(pass);
    if (!place) {
        fmt::print("timeline drag: not measured (the timeline was not found on the page)\n");
        return 0;
    }
    const Run dragging = run_frames(pass, player, place);
    const double ratio = dragging.median_frame_cpu / std::max(idle.median_frame_cpu, 1e-9);
    fmt::print("waveform levels: {}\n", levels);
    fmt::print("frame CPU: drag {:.1f} us, idle floor {:.1f} us\n", dragging.median_frame_cpu * 1e6,
               idle.median_frame_cpu * 1e6);
    fmt::print("timeline_drag_vs_idle: {:.2f}x (limit 1.50x) {}\n", ratio,
               ratio <= 1.5 ? "ok" : "over");
    fmt::print("decoder starts per second while dragging: {:.1f} (limit 25) {}\n",
               dragging.decoder_starts_per_second,
               dragging.decoder_starts_per_second <= 25 ? "ok" : "over");
    return 0;
}
