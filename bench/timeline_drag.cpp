// The timeline while the pointer drags across it every frame, in the frame driver
// of the window tests (CPU only, no window): a two-hour file with its whole
// waveform (144,000 levels), 20 cuts and 20 mutes, the scrub's decoder restarts
// included, against the floor of a 10 s file without sound, nothing on the
// timeline and the pointer away. Each side runs 300 frames at about 60 a second
// on the real clock and counts the UI thread's CPU time (CLOCK_THREAD_CPUTIME_ID)
// per frame, median of the frames. Target: at most 1.5× the floor. Also printed:
// decoder starts per second during the drag (at most 25).
// The files (testsrc2 320×180 at 1 fps, an 8 kHz tone on the long one) are made
// once with FFmpeg next to this program.
//   bench_timeline_drag [ffmpeg]
#include <fmt/format.h>
#include <imgui.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "player/media_probe.h"
#include "player/timeline.h"
#include "ui/frame_driver.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 300;
constexpr auto kFramePeriod = 16ms;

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
    auto child = kestrava::spawn({.program = ffmpeg, .args = std::move(args)});
    if (!child) return std::nullopt;
    const auto status = child->wait();
    if (!status || !status->success()) return std::nullopt;
    fs::rename(part, file);
    return file;
}

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Run {
    double median_frame_cpu = 0.0;  // seconds
    double decoder_starts_per_second = 0.0;
};

// 300 frames of the timeline; with `drag`, the pointer is pressed on the video
// row at the start and swept back and forth 7 points a frame.
Run run_frames(kestrava::PlayerPage& page, bool drag) {
    kestrava::test::FrameDriver driver;
    Clock::time_point now = Clock::now();
    ImVec2 origin;
    float width = 0;
    kestrava::NextPass next;
    auto draw = [&] {
        next = {};
        (void)page.player.advance(now);  // frames are dropped: no texture here
        origin = ImGui::GetCursorScreenPos();
        width = ImGui::GetContentRegionAvail().x;
        kestrava::timeline(page, now, next);
    };
    driver.frames(3, draw);
    const float left = origin.x + 60;
    const float right = origin.x + width - 4;
    float x = left;
    float dx = 7;
    if (drag) {
        driver.move_mouse(ImVec2(x, origin.y + 24));
        driver.frame(draw);
        driver.press();
        driver.frame(draw);
    } else {
        driver.move_mouse(ImVec2(origin.x + width / 2, origin.y + 300));
    }

    std::vector<double> costs;
    int seeks = 0;
    double last_position = page.player.position;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        if (drag) {
            if (x + dx > right || x + dx < left) dx = -dx;
            x += dx;
            driver.move_mouse(ImVec2(x, origin.y + 24));
        }
        now = Clock::now();
        const double before = thread_cpu_seconds();
        driver.frame(draw);
        costs.push_back(thread_cpu_seconds() - before);
        if (page.player.position != last_position) ++seeks;
        last_position = page.player.position;
        std::this_thread::sleep_until(now + kFramePeriod);
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    if (drag) {
        driver.release();
        driver.frame(draw);
    }
    std::nth_element(costs.begin(), costs.begin() + kFrames / 2, costs.end());
    return {costs[kFrames / 2], seeks / took.count()};
}

std::optional<kestrava::PlayerPage> open_page(const fs::path& ffmpeg, const fs::path& file) {
    const std::optional<kestrava::ProbeInfo> probe = kestrava::probe_media(ffmpeg, file);
    if (!probe) return std::nullopt;
    return kestrava::PlayerPage(kestrava::Player(ffmpeg, file, *probe));
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path ffmpeg = fs::absolute(argc > 1 ? argv[1] : "/usr/bin/ffmpeg");
    kestrava::start_process_layer();
    // The frame driver copies each frame's draw data for its probe, which the
    // program never does; keep those copies off fresh mappings so they do not
    // count page faults against the timeline.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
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

    std::optional<kestrava::PlayerPage> floor_page = open_page(ffmpeg, *short_file);
    std::optional<kestrava::PlayerPage> drag_page = open_page(ffmpeg, *long_file);
    if (!floor_page || !drag_page) {
        fmt::print("timeline drag: not measured (the files cannot be probed)\n");
        return 0;
    }
    kestrava::Player& player = drag_page->player;
    while (!player.waveform.done()) std::this_thread::sleep_for(10ms);
    std::size_t levels = 0;
    player.waveform.read([&](std::span<const float> peaks) { levels = peaks.size(); });
    for (int i = 0; i < 20; ++i) {
        const double base = 360.0 * i;
        player.cuts.push_back({base + 10, base + 20});
        player.mutes.push_back({base + 100, base + 130});
    }

    const Run idle = run_frames(*floor_page, false);
    const Run dragging = run_frames(*drag_page, true);
    const double ratio = dragging.median_frame_cpu / idle.median_frame_cpu;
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
