// Saving a replay against the bare join it runs: save_replay over transport-stream
// rings of 120 s and 600 s (libx264 veryfast 1280x720 30 fps at 8 Mbit/s, 5 s segments
// written with the capture's segment options, times 5 s apart ending 10 s ago) with
// the end already past, so nothing waits, against the same FFmpeg argv started by
// hand (fork, exec) in the same folder.
//
//   bench_replay_save [benchmark flags]   the benchmarks and their ratio
//   bench_replay_save --print-argv        the join of each bench ring: the folder it
//                                         runs in, then its argv, one per line
//   bench_replay_save --print-argv <ring> <buffer_secs> <prev_mark> <end> <final.mp4>
//                                         the same for any ring (times in Unix seconds,
//                                         0 for no previous mark); FFmpeg writes
//                                         <final.mp4>.part
// Either form writes the join list beside the segments, as a save does, so that the
// printed argv runs as it stands; the first keeps its rings in the scratch folder.
//
//   KESTRAVA_BENCH_RING_CACHE   where the generated segments are kept between runs
//                               (default: replay_rings beside this program); making
//                               them takes a few minutes, once
//   KESTRAVA_BENCH_REPLAY_RUNS  iterations of each benchmark (default 8)
#include "engine/replay_save.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/capture_command.h"
#include "engine/engine.h"
#include "engine/join_plans.h"
#include "engine/ring_segments.h"
#include "engine/segment_join.h"
#include "platform/file_time.h"
#include "support/ratio.h"

namespace {

namespace fs = std::filesystem;
using kestrava::FileTime;
using kestrava::kFileTimeTicksPerSecond;

// Prepares replay rings from cached segments and times a real save against a hand-started FFmpeg
// run of the same join. cached_segments supplies the files, make_ring links them into a scratch
// folder with set times, and the rings() map hands the result to the benchmarks, so prepare_rings
// has to run before them. plan_join works out the join for the hand side and for --print-argv, and
// compare_with_save checks it against what a save really runs before any timing. The benchmark
// path removes the scratch folder at the end; the cache stays for the next run.
constexpr std::uint32_t kRingSeconds[] = {120, 600};
// Must be the largest entry of kRingSeconds: the cache is made for this length, and make_ring can
// take no more segments than the cache has.
constexpr std::uint32_t kLongestRing = 600;
// Matches the 5 s of video in each cached segment, so the file times agree with the content.
constexpr FileTime kSegmentSpacing = 5 * kFileTimeTicksPerSecond;
constexpr FileTime kLastSegmentAge = 10 * kFileTimeTicksPerSecond;
// What the cache holds; a cache made otherwise is made again.
constexpr std::string_view kCacheRecipe =
    "testsrc2 1280x720 30 fps, libx264 veryfast -b:v 8M -g 150 yuv420p, capture segments";

// The first executable "ffmpeg" on $PATH, else /usr/bin/ffmpeg.
fs::path find_ffmpeg() {
    const char* path = std::getenv("PATH");
    // An unset PATH is treated as an empty one, which goes straight to the fallback.
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        // For the last entry colon is npos, and substr then takes all that is left.
        const fs::path candidate = fs::path(rest.substr(0, colon)) / "ffmpeg";
        // An empty PATH entry would give a bare "ffmpeg" in the current folder. It has no parent
        // path, so it is passed over.
        if (!candidate.parent_path().empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return "/usr/bin/ffmpeg";
}

const fs::path& ffmpeg_path() {
    // Looked up once, so the save and the hand run use the same program.
    static const fs::path path = find_ffmpeg();
    return path;
}

// A fresh folder under $KESTRAVA_TEST_SCRATCH (or /tmp) for the whole run.
const fs::path& work_dir() {
    static const fs::path dir = [] {
        const char* base = std::getenv("KESTRAVA_TEST_SCRATCH");
        // mkdtemp writes the chosen name over the X's, so it needs a string that it may change.
        std::string pattern =
            (fs::path(base != nullptr && *base != '\0' ? base : "/tmp") / "bench_replay.XXXXXX")
                .string();
        // mkdtemp makes just the last level, so the folders above it must exist first.
        fs::create_directories(fs::path(pattern).parent_path());
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return fs::path(pattern);
    }();
    return dir;
}

fs::path cache_dir() {
    // A variable that is set but empty counts as unset.
    if (const char* dir = std::getenv("KESTRAVA_BENCH_RING_CACHE"); dir != nullptr && *dir != '\0')
        return dir;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // If the link to the running program cannot be read, the current folder is used instead.
    return (ec ? fs::current_path() : self.parent_path()) / "replay_rings";
}

unsigned env_count(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr) return fallback;
    unsigned value = 0;
    const std::string_view view(text);
    const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
    // The whole text must be a positive number: "12" gives 12, while "12x", "0", "-1" and a value
    // too large for unsigned give the fallback.
    return ec == std::errc{} && end == view.data() + view.size() && value > 0 ? value : fallback;
}

// Runs `argv` (program first) in `folder` with stdin and stdout on /dev/null and
// stderr on /dev/null or inherited; true when it exits with 0.
bool run_by_hand(const std::vector<std::string>& argv, const fs::path& folder, bool quiet) {
    // execv takes pointers to non-const characters, so they point into a copy. The pointer list is
    // finished before the fork, so the child allocates nothing; another thread may have held the
    // heap's lock at that moment.
    std::vector<std::string> texts = argv;
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        // 126 stands for a failed setup and 127, below, for a failed exec. Both reach the caller
        // as false. _exit skips the exit handlers and buffered output that the child inherited
        // from its parent.
        if (null < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        if (quiet) ::dup2(null, STDERR_FILENO);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        // A signal can interrupt the wait while the child still runs; then it is simply repeated.
        if (errno != EINTR) return false;
    }
    // A child ended by a signal has no exit code, so WIFEXITED is tested first.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool write_text(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the state is tested, because a full disk may show up only when the buffer is
    // flushed.
    out.close();
    return static_cast<bool>(out);
}

// A file that cannot be opened gives an empty string, which the callers see as a mismatch.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\nb\n" gives two lines. The count check on the recipe
    // depends on this.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The segments of the longest ring in writing order, made once and kept in the cache
// folder (a "recipe" file lists them once they are complete).
std::expected<std::vector<std::string>, std::string> cached_segments() {
    const fs::path dir = cache_dir();
    const fs::path recipe = dir / "recipe";
    const std::uint32_t count = kestrava::segment_wrap(kLongestRing);
    if (fs::exists(recipe)) {
        std::vector<std::string> lines = split_lines(read_text(recipe));
        // One line for the recipe text and one for each segment. A different recipe or a different
        // segment count makes the cache unusable.
        bool usable = lines.size() == count + 1 && lines[0] == kCacheRecipe;
        for (std::size_t i = 1; usable && i < lines.size(); ++i) {
            std::error_code ec;
            // file_size returns the largest possible value on error, which would pass the size
            // test, so the error code has to be tested as well.
            usable = fs::file_size(dir / lines[i], ec) > kestrava::kSmallSegmentBytes && !ec;
        }
        if (usable) return std::vector<std::string>(lines.begin() + 1, lines.end());
    }
    std::error_code ec;
    // The whole folder goes, so segments left by an unfinished run are not listed among the new
    // ones.
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(fmt::format("cache {}: {}", dir.string(), ec.message()));
    // One segment holds 5 s, so a count of 122, for example, would need 610 s of video.
    const std::uint32_t seconds = count * 5;
    fmt::print(stderr, "making {} s of segments in {} (once)...\n", seconds, dir.string());
    const auto began = std::chrono::steady_clock::now();
    // At 30 frames per second, -g 150 puts a keyframe at least every 5 s, where the stream is to
    // be cut. The segment options are appended last because they also say where the output goes.
    std::vector<std::string> argv{ffmpeg_path().string(),
                                  "-hide_banner",
                                  "-loglevel",
                                  "error",
                                  "-nostdin",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "testsrc2=s=1280x720:r=30",
                                  "-t",
                                  fmt::format("{}", seconds),
                                  "-c:v",
                                  "libx264",
                                  "-preset",
                                  "veryfast",
                                  "-b:v",
                                  "8M",
                                  "-g",
                                  "150",
                                  "-pix_fmt",
                                  "yuv420p"};
    const auto segment = kestrava::segment_args("libx264", kLongestRing, dir);
    argv.insert(argv.end(), segment.begin(), segment.end());
    if (!run_by_hand(argv, dir, false)) return std::unexpected("making the segments failed");
    const auto made = kestrava::drop_small_segments(kestrava::list_ring_segments(dir));
    // The count is checked after small segments are dropped, the same filter that plan_join
    // applies, so each file kept here can be part of a join.
    if (made.size() != count)
        return std::unexpected(fmt::format("{} segments made, {} expected", made.size(), count));
    std::vector<std::string> names;
    std::string text(kCacheRecipe);
    text += '\n';
    for (const auto& seg : made) {
        names.push_back(seg.path.filename().string());
        text += names.back() + '\n';
    }
    // Written last: a run that stops before this leaves no recipe, and the next one starts over.
    if (!write_text(recipe, text)) return std::unexpected("the recipe could not be written");
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    fmt::print(stderr, "segments made in {:.1f} s\n", took);
    return names;
}

// One bench ring: the newest segment_wrap(seconds) cached segments linked into a
// scratch folder, their times 5 s apart ending at `newest`. The rings share the
// cache's files, so every ring of a run is given the same `newest`: a file then gets
// the same time in each.
struct BenchRing {
    // The buffer length in the settings of the save, and the key in rings().
    std::uint32_t seconds = 0;
    fs::path folder;
    // Kept apart from the segments, so finished files are never listed as part of the ring.
    fs::path out_dir;
    // One spacing before the time of the oldest segment. A file's time marks the end of its
    // segment, so this is where the first one begins.
    FileTime capture_start = 0;
    // Equal to the time of the newest segment, so the ring has material right up to the end of the
    // replay.
    FileTime end = 0;
};

std::expected<BenchRing, std::string> make_ring(std::uint32_t seconds,
                                                const std::vector<std::string>& cached,
                                                FileTime newest) {
    BenchRing ring;
    ring.seconds = seconds;
    ring.folder = work_dir() / fmt::format("ring{}", seconds);
    ring.out_dir = work_dir() / fmt::format("out{}", seconds);
    fs::create_directories(ring.folder);
    fs::create_directories(ring.out_dir);
    const std::size_t count = std::min<std::size_t>(kestrava::segment_wrap(seconds), cached.size());
    // The tail of the list is taken: a shorter ring gets the newest segments, as it would after a
    // long capture.
    const std::vector<std::string> names(cached.end() - static_cast<std::ptrdiff_t>(count),
                                         cached.end());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const fs::path from = cache_dir() / names[i];
        const fs::path to = ring.folder / names[i];
        std::error_code ec;
        fs::create_hard_link(from, to, ec);
        // Hard links do not work across file systems, so a cache on another disk is copied.
        if (ec) fs::copy_file(from, to, ec);
        if (ec) return std::unexpected(fmt::format("{}: {}", to.string(), ec.message()));
        // With three names, the first gets newest - 10 s, the second newest - 5 s and the third
        // newest itself. The order of the times therefore follows the writing order.
        const FileTime mtime =
            newest - static_cast<FileTime>(names.size() - 1 - i) * kSegmentSpacing;
        // UTIME_OMIT leaves the access time as it is; just the modification time is set.
        const timespec times[2] = {{0, UTIME_OMIT}, kestrava::timespec_from_file_time(mtime)};
        if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0)
            return std::unexpected(fmt::format("utimensat {}", to.string()));
        if (i == 0) ring.capture_start = mtime - kSegmentSpacing;
        // Read once, so that neither side of the comparison pays for the disk.
        std::ifstream in(to, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        // The last, partial chunk makes read fail while gcount is still above zero, so both are
        // tested. The next pass reads nothing and ends the loop.
        while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) ||
               in.gcount() > 0) {
        }
    }
    ring.end = newest;
    return ring;
}

kestrava::Settings video_only(const fs::path& out_dir, std::uint32_t buffer_secs) {
    kestrava::Settings s;
    s.out_dir = out_dir.string();
    s.codec = "libx264";
    s.fps = 30;
    s.buffer_secs = buffer_secs;
    // The generated segments hold video alone, so both audio sources are off and plan_join does
    // not ask for three tracks.
    s.system_audio = false;
    s.mic_mode = kestrava::MicMode::Off;
    return s;
}

// The join a save of (max(end - buffer, prev_mark), end] would run, built the way the
// save builds it: the folder FFmpeg runs in, the list (named after the final file,
// beside the segments) and the argv, writing <final>.part.
struct HandJoin {
    fs::path folder;
    fs::path list_path;
    std::string list_text;
    std::vector<std::string> argv;
};

std::expected<HandJoin, std::string> plan_join(const fs::path& ring,
                                               const kestrava::Settings& settings,
                                               FileTime capture_start, FileTime prev_mark,
                                               FileTime end, const fs::path& final_path) {
    // Small segments are dropped before the times are taken, so an index in times is also an index
    // in segments. The run found below relies on that.
    const auto segments = kestrava::drop_small_segments(kestrava::list_ring_segments(ring));
    const auto times = kestrava::segment_times(segments);
    // With an end at 1000 s and a buffer of 120 s, a previous mark at 900 s gives a start at 900
    // s, and no mark gives 880 s.
    const FileTime start = kestrava::replay_start(end, settings.buffer_secs, prev_mark);
    const auto run = kestrava::plan_run(times, capture_start, start, end);
    if (!run) return std::unexpected("no run to join in " + ring.string());
    kestrava::ConcatRequest request;
    // Made absolute because FFmpeg is started in this folder, where a relative path would point
    // somewhere else.
    request.folder = fs::absolute(ring);
    // The last index is part of the run. Bare file names are enough, since FFmpeg runs in the
    // folder that holds them.
    for (std::size_t i = run->first; i <= run->last; ++i)
        request.names.push_back(segments[i].path.filename().string());
    request.start_offset = run->start_offset;
    request.duration = run->duration;
    request.outpoint = run->outpoint;
    request.fps = settings.fps;
    request.three_tracks = settings.system_audio && settings.mic_mode != kestrava::MicMode::Off;
    // A final file named hand.mp4 gives hand.txt, so the lists of different final files do not
    // overwrite each other.
    request.list_path = request.folder / (final_path.stem().string() + ".txt");
    const kestrava::ConcatPlan plan = kestrava::plan_concat(request);
    HandJoin join;
    join.folder = request.folder;
    join.list_path = request.list_path;
    join.list_text = plan.list_text;
    join.argv.push_back(ffmpeg_path().string());
    join.argv.insert(join.argv.end(), plan.args.begin(), plan.args.end());
    // The output path has to stay the last argument: BM_HandConcat removes argv.back() after each
    // run.
    join.argv.push_back(fs::absolute(final_path).string() + ".part");
    return join;
}

void print_join(const HandJoin& join) {
    fmt::print("{}\n", join.folder.string());
    for (const auto& arg : join.argv) fmt::print("{}\n", arg);
}

std::map<std::uint32_t, BenchRing>& rings() {
    // An ordered map, so the rings are compared and printed from the shortest to the longest.
    static std::map<std::uint32_t, BenchRing> all;
    return all;
}

// Stops at the first error and leaves the rings made so far in the map. main then carries on, and
// a benchmark whose ring is missing reports that it has none.
std::expected<void, std::string> prepare_rings() {
    auto cached = cached_segments();
    if (!cached) return std::unexpected(cached.error());
    const FileTime newest = kestrava::file_time_now() - kLastSegmentAge;
    for (const std::uint32_t seconds : kRingSeconds) {
        auto ring = make_ring(seconds, *cached, newest);
        if (!ring) return std::unexpected(ring.error());
        rings()[seconds] = *ring;
    }
    return {};
}

std::shared_ptr<kestrava::Engine> engine_with(const fs::path& ffmpeg,
                                              const kestrava::Settings& settings) {
    return std::make_shared<kestrava::Engine>(work_dir() / "config.json", ffmpeg,
                                              kestrava::LoadedSettings{settings, false});
}

// One save through a wrapper that notes its argv and folder before it runs FFmpeg,
// compared with the hand join planned for the same final file: the floor must run
// exactly what the save runs.
std::string compare_with_save(const BenchRing& ring) {
    // The wrapper sits in a folder of its own under the name ffmpeg. It writes its notes beside
    // itself, which works because $0 is the path it was started with.
    const fs::path wrapper = work_dir() / "noting" / "ffmpeg";
    fs::create_directories(wrapper.parent_path());
    // Each argument goes on its own line to match split_lines, and exec then hands the same
    // arguments on to the real FFmpeg.
    write_text(wrapper, fmt::format("#!/bin/sh\npwd >\"$0.cwd\"\nprintf '%s\\n' \"$@\" "
                                    ">\"$0.args\"\nexec '{}' \"$@\"\n",
                                    ffmpeg_path().string()));
    ::chmod(wrapper.c_str(), 0755);
    const kestrava::Settings settings = video_only(ring.out_dir, ring.seconds);
    auto engine = engine_with(wrapper, settings);
    auto saved =
        kestrava::save_replay(*engine, ring.folder, settings, ring.capture_start, 0, ring.end);
    if (!saved) return "the save failed: " + saved.error();
    std::error_code ec;
    fs::remove(saved->path, ec);
    // Planned after the save, because the list name and the output argument come from the path
    // that the save chose.
    auto planned = plan_join(ring.folder, settings, ring.capture_start, 0, ring.end, saved->path);
    if (!planned) return planned.error();
    std::vector<std::string> noted = split_lines(read_text(wrapper.string() + ".args"));
    // The wrapper's "$@" leaves out the program itself, so the real one is put in front to line up
    // with the planned argv.
    noted.insert(noted.begin(), ffmpeg_path().string());
    const std::string cwd = read_text(wrapper.string() + ".cwd");
    if (noted != planned->argv) return "the argv differs";
    // pwd ends its line with a newline, which is therefore added to the planned folder.
    if (cwd != planned->folder.string() + "\n") return "the folder differs";
    return fmt::format("same argv and folder, {:.1f} s saved", saved->seconds);
}

// CPU seconds (user and system) of the children this process has waited for.
double children_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// FFmpeg's CPU time per iteration, in milliseconds, as a counter.
void count_child_cpu(benchmark::State& state, double cpu_before) {
    // kAvgIterations divides the total by the number of iterations: 2400 ms over 8 saves shows as
    // 300.
    state.counters["ffmpeg_cpu_ms"] = benchmark::Counter(
        (children_cpu_seconds() - cpu_before) * 1e3, benchmark::Counter::kAvgIterations);
}

void BM_SaveReplay(benchmark::State& state, std::uint32_t seconds) {
    const auto found = rings().find(seconds);
    if (found == rings().end()) {
        // Returning before the loop is allowed once the benchmark is marked as skipped.
        state.SkipWithError("no ring");
        return;
    }
    const BenchRing& ring = found->second;
    const kestrava::Settings settings = video_only(ring.out_dir, ring.seconds);
    // Made once outside the loop, so its construction is not timed.
    auto engine = engine_with(ffmpeg_path(), settings);
    double saved_seconds = 0.0;
    const double cpu_before = children_cpu_seconds();
    for (auto _ : state) {
        auto saved =
            kestrava::save_replay(*engine, ring.folder, settings, ring.capture_start, 0, ring.end);
        // The timer stops before the checks and the clean-up, so just the save itself is measured.
        state.PauseTiming();
        if (!saved) {
            state.SkipWithError(saved.error().c_str());
            break;
        }
        saved_seconds = saved->seconds;
        // The file is removed and the disk synced while the timer is paused. Otherwise write-back
        // left over from this save would slow the next one.
        std::error_code ec;
        fs::remove(saved->path, ec);
        ::sync();
        state.ResumeTiming();
    }
    state.counters["saved_s"] = saved_seconds;
    count_child_cpu(state, cpu_before);
}

void BM_HandConcat(benchmark::State& state, std::uint32_t seconds) {
    const auto found = rings().find(seconds);
    if (found == rings().end()) {
        state.SkipWithError("no ring");
        return;
    }
    const BenchRing& ring = found->second;
    const kestrava::Settings settings = video_only(ring.out_dir, ring.seconds);
    // This file itself never appears; the run writes hand.mp4.part and nothing renames it.
    const fs::path final_path = ring.out_dir / "hand.mp4";
    auto join = plan_join(ring.folder, settings, ring.capture_start, 0, ring.end, final_path);
    if (!join) {
        state.SkipWithError(join.error().c_str());
        return;
    }
    // The list stays the same for all iterations, so it is written once, before the CPU reading
    // and the timing.
    if (!write_text(join->list_path, join->list_text)) {
        state.SkipWithError("the join list could not be written");
        return;
    }
    const double cpu_before = children_cpu_seconds();
    for (auto _ : state) {
        const bool ok = run_by_hand(join->argv, join->folder, true);
        state.PauseTiming();
        if (!ok) {
            state.SkipWithError("FFmpeg failed");
            break;
        }
        std::error_code ec;
        // The last argument is the .part file. Removing it gives each run an empty place to write
        // to, as on the save's side.
        fs::remove(join->argv.back(), ec);
        ::sync();
        state.ResumeTiming();
    }
    count_child_cpu(state, cpu_before);
    std::error_code ec;
    // The list lies among the segments, so it is taken away once the last run is done.
    fs::remove(join->list_path, ec);
}

// Unix seconds with a fraction, as a time stamp; 0 stays 0.
std::optional<FileTime> unix_seconds(std::string_view text) {
    double seconds = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The whole text must be a number that is not negative; "12x" and "-1" give no value.
    if (ec != std::errc{} || end != text.data() + text.size() || seconds < 0) return std::nullopt;
    // Zero means that there is no previous mark. Adding the epoch offset would turn it into a real
    // time in 1970.
    if (seconds == 0) return FileTime{0};
    // Multiplied before the conversion to whole ticks, so a fraction such as .5 is kept.
    return static_cast<FileTime>(seconds * kFileTimeTicksPerSecond) +
           kestrava::kUnixEpochInFileTimeSeconds * kFileTimeTicksPerSecond;
}

int print_argv(int argc, char** argv) {
    // Collected first and printed at the end, so when one join cannot be planned nothing has gone
    // to stdout. The result is 1 when the work fails and 2 when the arguments are wrong.
    std::vector<HandJoin> joins;
    if (argc == 2) {
        if (auto made = prepare_rings(); !made) {
            fmt::print(stderr, "{}\n", made.error());
            return 1;
        }
        for (const auto& [seconds, ring] : rings()) {
            auto join =
                plan_join(ring.folder, video_only(ring.out_dir, seconds), ring.capture_start, 0,
                          ring.end, ring.out_dir / fmt::format("replay_{}s.mp4", seconds));
            if (!join) {
                fmt::print(stderr, "{}\n", join.error());
                return 1;
            }
            joins.push_back(std::move(*join));
        }
    } else if (argc == 7) {
        std::uint32_t buffer = 0;
        const std::string_view text(argv[3]);
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), buffer);
        const auto prev = unix_seconds(argv[4]);
        const auto end = unix_seconds(argv[5]);
        // The previous mark may be 0, but a replay must have an end.
        if (parsed.ec != std::errc{} || !prev || !end || *end == 0) {
            fmt::print(stderr, "bad buffer seconds or times\n");
            return 2;
        }
        // The arguments carry no capture start, so 0 is passed for it. The output folder in the
        // settings is taken from the final file's path.
        auto join = plan_join(argv[2], video_only(fs::path(argv[6]).parent_path(), buffer), 0,
                              *prev, *end, argv[6]);
        if (!join) {
            fmt::print(stderr, "{}\n", join.error());
            return 1;
        }
        joins.push_back(std::move(*join));
    } else {
        fmt::print(stderr,
                   "usage: bench_replay_save --print-argv "
                   "[<ring> <buffer_secs> <prev_mark> <end> <final.mp4>]\n");
        return 2;
    }
    for (std::size_t i = 0; i < joins.size(); ++i) {
        if (!write_text(joins[i].list_path, joins[i].list_text)) {
            fmt::print(stderr, "{}: the list could not be written\n", joins[i].list_path.string());
            return 1;
        }
        // An empty line separates one join from the next.
        if (i > 0) fmt::print("\n");
        print_join(joins[i]);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "--print-argv") return print_argv(argc, argv);

    const unsigned runs = env_count("KESTRAVA_BENCH_REPLAY_RUNS", 8);
    std::vector<kestrava::bench::RatioCheck> checks;
    // A failure here does not end the program: the benchmarks are still registered and report the
    // missing ring themselves.
    if (auto made = prepare_rings(); !made) {
        fmt::print(stderr, "rings not made: {}\n", made.error());
    } else {
        // The result of the comparison is printed for the reader and does not stop the timing.
        for (const auto& [seconds, ring] : rings())
            fmt::print(stderr, "{} s ring: {}\n", seconds, compare_with_save(ring));
    }
    for (const std::uint32_t seconds : kRingSeconds) {
        const std::string suffix = fmt::format("{}s", seconds);
        // The library adds these parts to the name when the iterations are fixed and real time is
        // used. The checks need the full name, such as save_replay/120s/iterations:8/real_time.
        const std::string tail = fmt::format("/iterations:{}/real_time", runs);
        // The value after the function is passed on to it as its seconds argument, so one function
        // serves all ring lengths.
        benchmark::RegisterBenchmark(("save_replay/" + suffix).c_str(), BM_SaveReplay, seconds)
            ->Iterations(runs)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("hand_concat/" + suffix).c_str(), BM_HandConcat, seconds)
            ->Iterations(runs)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        checks.push_back({fmt::format("replay save {} s / hand concat", seconds),
                          "save_replay/" + suffix + tail, "hand_concat/" + suffix + tail, 1.3,
                          0.0});
    }
    const int code = kestrava::bench::run_with_ratios(argc, argv, checks);
    std::error_code ec;
    // Done after the benchmarks, which read the rings from here. An error in the removal is
    // ignored and does not change the exit code.
    fs::remove_all(work_dir(), ec);
    return code;
}
