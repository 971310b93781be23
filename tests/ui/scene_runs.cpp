/*
 * Runs scene_host as a child process and judges it by its exit status, its printed lines and the
 * PNG it writes. Host runs all go through run_scene_host, which hands back status and output
 * together; the golden comparison checks the status before it opens the shot. The item parser
 * works on plain output text, so one run can serve several lookups. Each run has its own scratch
 * folder, and no state is kept between calls.
 */
#include "ui/scene_runs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "notify/toast_card_png.h"
#include "support/image_compare.h"
#include "support/scratch.h"
#include "ui/frame_driver.h"

extern char** environ;

namespace kestrava::test {

// Blocks until the child has ended. When it cannot be started, status keeps its default of -1, so
// a check for 0 fails and output says why.
HostRun run_scene_host(const std::vector<std::string>& args) {
    const char* bin = std::getenv("KESTRAVA_TEST_BIN");
    const std::string host =
        (std::filesystem::path(bin != nullptr ? bin : ".") / "tests" / "ui" / "scene_host")
            .string();
    ScratchDir dir;
    const std::string log = (dir / "host.log").string();
    // The pointers borrow the characters of host and args, which both outlive the spawn call; the
    // closing null ends the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(host.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log is opened as standard output first and then duplicated onto standard error. Sharing
    // one open file, the two streams also share its write position and do not overwrite each
    // other.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    HostRun run;
    pid_t pid = 0;
    const int error = posix_spawn(&pid, host.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        run.output = "cannot start " + host;
        return run;
    }
    // A host that hangs (an X server that stops answering) is ended after a minute.
    int status = 0;
    // The 50 ms step must divide 60'000, or the equality test below would miss the moment to kill.
    // After the kill the loop goes on, because the child still has to be reaped.
    for (int waited_ms = 0;; waited_ms += 50) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) break;
        if (waited_ms == 60'000) kill(pid, SIGKILL);
        usleep(50'000);
    }
    // A death by signal becomes 128 plus its number, as shells report it: SIGKILL (9) gives 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.output = read_bytes(log);
    return run;
}

std::filesystem::path golden_path(std::string_view scene, std::string_view folder) {
    // The macro's own last folder is swapped for the wanted one, so golden folders have to be
    // siblings.
    return std::filesystem::path(KESTRAVA_UI_GOLDENS).parent_path() / folder /
           (std::string(scene) + ".png");
}

std::vector<std::string> host_scene_names(std::string_view folder) {
    const HostRun run = run_scene_host({"--list", std::string(folder)});
    std::vector<std::string> names;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) names.push_back(line);
    }
    return names;
}

void expect_scene_matches_golden(const std::string& scene, std::string_view folder) {
    ScratchDir dir;
    const std::filesystem::path shot = dir / (scene + ".png");
    HostRun run = run_scene_host({scene, shot.string()});
    // A failed assertion leaves only this function, not the calling test. The host's output is the
    // message, as a failed run may have written no shot to read.
    ASSERT_EQ(run.status, 0) << run.output;
    auto actual = read_card_png(shot);
    ASSERT_TRUE(actual.has_value()) << actual.error();
    const std::filesystem::path golden = golden_path(scene, folder);
    auto expected = read_card_png(golden);
    ASSERT_TRUE(expected.has_value())
        << expected.error() << "; the regenerate script of tests/fixtures/" << folder
        << " writes the golden images";
    auto comparison = compare_and_keep(*actual, *expected, ui_artefacts_folder(), scene);
    EXPECT_TRUE(comparison.ok) << comparison.summary() << "; actual and difference images in "
                               << ui_artefacts_folder();
}

std::vector<PrintedItem> printed_items(std::string_view output) {
    std::vector<PrintedItem> items;
    std::istringstream lines{std::string(output)};
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("item ")) continue;
        // The last four fields are the rectangle; the kind is the second.
        std::vector<std::string> fields;
        std::istringstream words(line);
        for (std::string w; words >> w;) fields.push_back(w);
        // Six fields are the word item, the kind and four numbers, which is a line with an empty
        // label.
        if (fields.size() < 6) continue;
        PrintedItem item;
        item.kind = fields[1];
        const std::size_t n = fields.size();
        item.min = ImVec2(std::stof(fields[n - 4]), std::stof(fields[n - 3]));
        item.max = ImVec2(std::stof(fields[n - 2]), std::stof(fields[n - 1]));
        // The label is cut from the line itself, so blanks inside it survive. In "item button Save
        // all 1 2 3 4" it starts at 12, after the kind's blank; four steps back over blanks end it
        // at 20, giving "Save all". With an empty label the end falls at or before the start.
        const std::size_t label_start = line.find(' ', 5) + 1;
        std::size_t label_end = line.size();
        for (int k = 0; k < 4; ++k) label_end = line.rfind(' ', label_end - 1);
        item.label = label_end > label_start ? line.substr(label_start, label_end - label_start)
                                             : std::string();
        items.push_back(std::move(item));
    }
    return items;
}

std::optional<PrintedItem> printed_item(std::string_view output, std::string_view kind,
                                        std::string_view label, int nth) {
    for (PrintedItem& item : printed_items(output)) {
        // The count goes down only when kind and label both match, so nth = 0 is the first match
        // and 1 the second.
        if (item.kind == kind && item.label == label && nth-- == 0) return item;
    }
    return std::nullopt;
}

Color pixel_at(const ToastCard& image, int x, int y) {
    // Rows follow each other without padding, four bytes a pixel with blue first, so red is read
    // from offset 2. The caller keeps x and y inside the image.
    const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
    return Color{image.pixels[at + 2], image.pixels[at + 1], image.pixels[at + 0], 255};
}

}  // namespace kestrava::test
