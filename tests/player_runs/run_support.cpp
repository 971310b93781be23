/*
 * Supplies the decoding-run tests with their inputs and with ways to observe side effects. The
 * media and command helpers prepare what a run decodes; the /proc helpers count what it leaves
 * behind. Those counts change as processes and threads end, so tests poll them through the
 * deadline helper.
 */
#include "run_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "engine/data_dir.h"
#include "platform/process_tree.h"

namespace kestrava::test {

// ADD_FAILURE marks the test failed but does not stop it, so the caller goes on with an empty
// path.
std::filesystem::path ffmpeg_on_path() {
    const char* path = std::getenv("PATH");
    auto found = find_ffmpeg({}, path == nullptr ? "" : path);
    if (!found) {
        ADD_FAILURE() << "ffmpeg is not on PATH";
        return {};
    }
    return *found;
}

// The length is part of the file name, so 3 and 30 seconds give separate files, tone3s.mp4 and
// tone30s.mp4.
std::filesystem::path tone_video(int seconds) {
    return player_fixture(
        fmt::format("tone{}s.mp4", seconds),
        {"-f", "lavfi", "-i", fmt::format("testsrc2=size=160x90:rate=30:duration={}", seconds),
         "-f", "lavfi", "-i",
         fmt::format("sine=frequency=1000:sample_rate=48000:duration={}", seconds), "-c:v",
         "libx264", "-preset", "veryfast", "-threads", "1", "-pix_fmt", "yuv420p", "-c:a", "aac",
         "-shortest"});
}

PictureCommand picture_of(const std::filesystem::path& file, std::string start, bool playing,
                          double speed, DecodeSize size) {
    return PictureCommand{.start_text = std::move(start),
                          .file = file,
                          .probe_height = size.height,
                          .size = size,
                          .speed = speed,
                          .playing = playing};
}

std::vector<pid_t> ffmpeg_children() {
    std::vector<pid_t> found;
    const pid_t self = getpid();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        // The kernel puts the program name in parentheses; a process that ended since the listing
        // gives empty text and is skipped here too.
        if (text.find("(ffmpeg)") == std::string::npos) continue;
        if (parent_from_stat(text) == self) found.push_back(std::stoi(name));
    }
    return found;
}

std::size_t thread_count() {
    std::size_t count = 0;
    std::error_code ec;
    // On an error the iterator becomes the end iterator, so the loop stops instead of throwing.
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++count;
    }
    return count;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // Asks once more, since the condition may have come true after the check that began this
        // round.
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace kestrava::test
