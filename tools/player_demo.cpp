// A small window around the player's core, for the whole-program tests and for
// looking at playback by hand: it opens one file, plays it as the options say
// and, with --log, writes one line per presented frame
//   <monotonic seconds after the swap> <pts> <strip number> <centre RRGGBB>
// and lines starting with '#' for everything else it did (see log_event).
#include <imgui.h>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame_strip.h"
#include "platform/process.h"
#include "player/master_volume.h"
#include "player/media_probe.h"
#include "player/player.h"
#include "player_demo_args.h"

namespace {

using Clock = std::chrono::steady_clock;
using kestrava::DemoAction;
using kestrava::DemoOptions;
using kestrava::Player;

double seconds_of(Clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

std::filesystem::path find_ffmpeg() {
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/bin";
    while (!folders.empty()) {
        const auto colon = folders.find(':');
        const std::filesystem::path candidate =
            std::filesystem::path(folders.substr(0, colon)) / "ffmpeg";
        if (::access(candidate.c_str(), X_OK) == 0) return std::filesystem::absolute(candidate);
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return "/usr/bin/ffmpeg";
}

class Log {
   public:
    explicit Log(const std::filesystem::path& file) {
        if (!file.empty()) file_ = std::fopen(file.c_str(), "w");
    }
    ~Log() {
        if (file_ != nullptr) std::fclose(file_);
    }
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    bool failed() const { return file_ == nullptr; }

    // Lines are flushed at once, so a test reading the file sees them while the
    // demo runs.
    void line(const std::string& text) {
        if (file_ == nullptr) return;
        std::fputs(text.c_str(), file_);
        std::fputc('\n', file_);
        std::fflush(file_);
    }

   private:
    std::FILE* file_ = nullptr;
};

// The demo's event lines:
//   # open <scale_w> <scale_h> <duration> <has_audio>
//   # window <x> <y> <width> <height>     the client area on the screen
//   # run <t>                              a new decoding run was found
//   # action <t> <name> <milliseconds the call took>
//   # state <t> <current_time> <playing> <has_run> <waveform done> <entries>
//   # quit <t>
void log_event(Log& log, std::string_view text) { log.line(fmt::format("# {}", text)); }

std::string_view action_name(DemoAction::Kind kind) {
    switch (kind) {
        case DemoAction::Kind::Seek:
            return "seek";
        case DemoAction::Kind::Cut:
            return "cut";
        case DemoAction::Kind::Toggle:
            return "toggle";
        case DemoAction::Kind::Release:
            return "release";
        case DemoAction::Kind::Close:
            return "close";
    }
    return "?";
}

void carry_out(std::optional<Player>& player, const DemoAction& action) {
    if (!player) return;
    switch (action.kind) {
        case DemoAction::Kind::Seek:
            player->seek(action.a);
            break;
        case DemoAction::Kind::Cut:
            player->add_range(true, action.a, action.b);
            break;
        case DemoAction::Kind::Toggle:
            player->toggle_playback();
            break;
        case DemoAction::Kind::Release:
            player->release_file();
            break;
        case DemoAction::Kind::Close:
            player.reset();
            break;
    }
}

void apply_start_options(Player& player, const DemoOptions& options) {
    if (options.volumes) {
        player.volume_game = options.volumes->first;
        player.volume_voice = options.volumes->second;
    }
    if (options.master) kestrava::master_volume.store(*options.master);
    if (options.master_muted) kestrava::master_muted.store(true);
    for (const auto& [a, b] : options.cuts) player.add_range(true, a, b);
    for (const auto& [a, b] : options.mutes) player.add_range(false, a, b);
    if (options.speed) player.set_speed(*options.speed);
    if (options.seek) player.seek(*options.seek);
    if (options.play && !player.is_playing()) player.toggle_playback();
}

std::string state_line(const Player* player, Clock::time_point now) {
    if (player == nullptr) return fmt::format("state {:.6f} closed", seconds_of(now));
    std::size_t entries = 0;
    player->waveform.read([&](std::span<const float> levels) { entries = levels.size(); });
    return fmt::format("state {:.6f} {:.6f} {:d} {:d} {:d} {}", seconds_of(now),
                       player->current_time(), player->is_playing(), player->has_run(),
                       player->waveform.done(), entries);
}

void draw(GLFWwindow* window, const Player* player) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    const kestrava::Texture* texture = player != nullptr ? player->texture() : nullptr;
    if (texture != nullptr && !texture->empty()) {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::GetBackgroundDrawList()->AddImage(
            texture->id(), viewport->Pos,
            ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y));
    }
    ImGui::Render();
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
}

struct WindowPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowPlace&) const = default;
};

// Set by the window's move and resize events, so the place is asked for only when
// it changed (each question is a round trip to the X server).
bool place_changed = true;

WindowPlace place_of(GLFWwindow* window) {
    WindowPlace place;
    glfwGetWindowPos(window, &place.x, &place.y);
    glfwGetWindowSize(window, &place.width, &place.height);
    return place;
}

int run(const DemoOptions& options) {
    Log log(options.log);
    if (!options.log.empty() && log.failed()) {
        std::fprintf(stderr, "player_demo: не удалось открыть журнал %s\n", options.log.c_str());
        return 1;
    }
    const std::filesystem::path ffmpeg = find_ffmpeg();
    const auto probe = kestrava::probe_media(ffmpeg, options.file);
    if (!probe) {
        std::fprintf(stderr, "player_demo: не удалось прочитать %s\n", options.file.c_str());
        return 1;
    }

    if (!glfwInit()) {
        std::fprintf(stderr, "player_demo: окно недоступно (GLFW не запустился)\n");
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* window = glfwCreateWindow(960, 540, "kestrava-player-demo", nullptr, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "player_demo: не удалось создать окно\n");
        return 1;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    glfwSetWindowPosCallback(window, [](GLFWwindow*, int, int) { place_changed = true; });
    glfwSetWindowSizeCallback(window, [](GLFWwindow*, int, int) { place_changed = true; });
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");

    std::optional<Player> player;
    player.emplace(ffmpeg, options.file, *probe);
    log_event(log, fmt::format("open {} {} {:.6f} {:d}", player->scale_w, player->scale_h,
                               probe->duration, probe->has_audio));
    apply_start_options(*player, options);
    const Clock::time_point opened = Clock::now();
    auto at = [&](double seconds) {
        return opened +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    // No --quit-after: never (an optional here trips GCC 12's maybe-uninitialized at -O2).
    const Clock::time_point quit_at =
        options.quit_after ? at(*options.quit_after) : Clock::time_point::max();

    std::size_t next_action = 0;
    const void* last_run = nullptr;
    Clock::time_point next_state = opened;
    std::optional<WindowPlace> last_place;
    while (!glfwWindowShouldClose(window)) {
        Clock::time_point now = Clock::now();
        if (now >= quit_at) break;
        while (next_action < options.actions.size() && now >= at(options.actions[next_action].at)) {
            const DemoAction& action = options.actions[next_action++];
            const auto before = Clock::now();
            carry_out(player, action);
            const auto took = std::chrono::duration<double, std::milli>(Clock::now() - before);
            log_event(log, fmt::format("action {:.6f} {} {:.3f}", seconds_of(before),
                                       action_name(action.kind), took.count()));
            now = Clock::now();
        }

        kestrava::PlaybackTick tick;
        if (player) tick = player->advance(now);
        const void* current_run =
            player && player->playback ? player->playback->shared.get() : nullptr;
        if (current_run != nullptr && current_run != last_run)
            log_event(log, fmt::format("run {:.6f}", seconds_of(now)));
        last_run = current_run;

        std::optional<std::string> presented;
        if (tick.frame && player) {
            const auto pixels = tick.frame->pixels();
            const int w = static_cast<int>(player->scale_w);
            const int h = static_cast<int>(player->scale_h);
            presented = fmt::format("{:.6f} {} {:06X}", tick.frame->pts,
                                    kestrava::read_frame_strip(pixels, w, h),
                                    kestrava::centre_colour(pixels, w, h));
            player->show_frame(std::move(*tick.frame));
        }
        draw(window, player ? &*player : nullptr);
        const Clock::time_point swapped = Clock::now();
        if (presented) log.line(fmt::format("{:.6f} {}", seconds_of(swapped), *presented));

        glfwPollEvents();
        const std::optional<WindowPlace> place =
            place_changed ? std::optional{place_of(window)} : last_place;
        place_changed = false;
        if (place && place != last_place) {
            log_event(log, fmt::format("window {} {} {} {}", place->x, place->y, place->width,
                                       place->height));
            last_place = place;
        }
        if (swapped >= next_state) {
            log_event(log, state_line(player ? &*player : nullptr, swapped));
            next_state = swapped + std::chrono::milliseconds(250);
        }

        // Sleep until the next frame falls due, or a little while when paused;
        // never past an action, the quit time or the next state line.
        Clock::time_point wake =
            swapped + (tick.next_pass ? std::chrono::duration_cast<Clock::duration>(*tick.next_pass)
                                      : std::chrono::milliseconds(30));
        if (next_action < options.actions.size())
            wake = std::min(wake, at(options.actions[next_action].at));
        wake = std::min(wake, quit_at);
        wake = std::min(wake, next_state);
        for (auto t = Clock::now(); t < wake; t = Clock::now()) {
            glfwWaitEventsTimeout(std::chrono::duration<double>(wake - t).count());
        }
    }
    // The player ends its decoders and frees its texture while the context is
    // still current. No GL or GLFW teardown after that: glfwTerminate can wait on
    // the X server, and Mesa's software driver keeps allocations past the end of
    // its context that would read as leaks.
    player.reset();
    log_event(log, fmt::format("quit {:.6f}", seconds_of(Clock::now())));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    kestrava::start_process_layer();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto options = kestrava::parse_demo_args(args);
    if (!options) {
        std::fprintf(stderr, "player_demo: %s\n", options.error().c_str());
        return 2;
    }
    const int status = run(*options);
    std::fflush(nullptr);
    std::_Exit(status);
}
