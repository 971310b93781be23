/*
 * Kills a helper program in the middle of an export and checks that its FFmpeg dies too, while the
 * unfinished files stay until purge_partial_files removes them. The FFmpeg process is found
 * through /proc by its parent, its name and its arguments, because the test knows only the
 * helper's pid. That search has to succeed before the helper is killed, since an orphaned process
 * gets another parent.
 */
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "gallery/partial_purge.h"
#include "platform/file_time.h"
#include "platform/process.h"
#include "support/scratch.h"
#include "video_support.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The first line of /proc/<pid>/stat split after the command: state, then parent.
struct ProcStat {
    std::string comm;
    char state = '?';
    pid_t parent = 0;
};

std::optional<ProcStat> proc_stat(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    const auto open = line.find('(');
    // The last parenthesis is used because a command name may contain one itself. From "123
    // (ffmpeg) S 77 ..." come the name ffmpeg, state S and parent 77.
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    ProcStat stat;
    stat.comm = line.substr(open + 1, close - open - 1);
    std::sscanf(line.c_str() + close + 2, "%c %d", &stat.state, &stat.parent);
    return stat;
}

// The export's own FFmpeg (not the version query before it): a child of `parent`
// whose arguments ask for a progress report.
std::optional<pid_t> export_ffmpeg_of(pid_t parent) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        const auto stat = proc_stat(pid);
        // A process can vanish between the listing and this read, which gives no stat and is
        // skipped.
        if (!stat || stat->parent != parent || stat->comm != "ffmpeg") continue;
        std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
        const std::string args{std::istreambuf_iterator<char>(cmdline), {}};
        // Arguments in cmdline are separated by zero bytes. The length 16 (9 + 1 + 6) is given
        // because a view made from the plain literal would end at its embedded zero.
        if (args.find(std::string_view("-progress\0pipe:1", 16)) != std::string::npos) return pid;
    }
    return std::nullopt;
}

bool gone(pid_t pid) {
    const auto stat = proc_stat(pid);
    // A zombie has already ended and merely waits to be reaped; after the helper's death that is
    // up to its new parent, so it counts as gone.
    return !stat || stat->state == 'Z' || stat->state == 'X';
}

// The program ends in the middle of an export: its FFmpeg ends with it, and the
// partial and graph files stay for the next start's cleanup.
TEST(ClipExportFfmpeg, ProgramEnd) {
    test::ScratchDir scratch;
    const fs::path media = scratch / "media";
    const fs::path source = media / "Replays" / "2025-03" / "replay_2025-03-12_14-05-33.mp4";
    // Two minutes of video keep the export busy well past the moment of the kill.
    test::make_video(source, {.seconds = 120, .width = 640, .height = 360, .fps = 30});

    const char* bin = std::getenv("KESTRAVA_TEST_BIN");
    ASSERT_NE(bin, nullptr);
    Command command{.program = fs::path(bin) / "fixtures" / "clip_export_helper",
                    .args = {test::ffmpeg_path().string(), source.string(), "120"}};
    auto helper = spawn(command);
    ASSERT_TRUE(helper) << helper.error();
    const auto started = Clock::now();
    std::optional<pid_t> ffmpeg;
    while (!ffmpeg && Clock::now() - started < 30s) {
        ffmpeg = export_ffmpeg_of(helper->pid());
        if (!ffmpeg) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(ffmpeg) << "the export's FFmpeg never started";
    // Counted from the spawn, this lets the export get under way; if the search took longer than a
    // second, it returns at once.
    std::this_thread::sleep_until(started + 1s);
    ASSERT_FALSE(gone(*ffmpeg)) << "the export ended too early to test anything";

    ASSERT_TRUE(helper->kill());
    // Reaps the helper, so the one-second limit for FFmpeg starts when the helper has really
    // ended.
    ASSERT_TRUE(helper->wait());
    const auto killed = Clock::now();
    while (!gone(*ffmpeg) && Clock::now() - killed < 1s) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(gone(*ffmpeg)) << "FFmpeg outlived the program";

    const fs::path month = media / "Clips" / "2025-03";
    const fs::path part = month / "clip_2025-03-12_14-05-33.mp4.part";
    EXPECT_TRUE(fs::exists(part));
    EXPECT_TRUE(fs::exists(part.string() + ".fc"));
    // The time given lies ten seconds ahead, so files written moments ago are already older than
    // it.
    purge_partial_files(media, file_time_now() + 10 * kFileTimeTicksPerSecond);
    EXPECT_TRUE(fs::is_empty(month));
}

}  // namespace
}  // namespace kestrava
