/*
 * Starts one FFmpeg capture and looks after the folders it writes to. spawn_capture checks the
 * settings and the session before touching the disk, makes a ring folder, opens the sound sources,
 * picks a window or monitor, spawns FFmpeg and gives its pipes to detached threads. The error
 * reader splits the output into lines for ErrorOutput, where the capture's owner reads the last
 * one. Ring folders are named by increasing milliseconds, and the cleanup relies on that: it
 * deletes only folders named before the new one that hold nothing but ring files.
 */
#include "engine/capture_start.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/audio_pump.h"
#include "engine/audio_sources.h"
#include "engine/capture_command.h"
#include "engine/displays.h"
#include "engine/encoders.h"
#include "engine/window_list.h"
#include "gallery/media_names.h"
#include "platform/disk_facts.h"
#include "platform/os_error.h"
#include "platform/render_node.h"
#include "platform/text.h"

namespace kestrava {

namespace fs = std::filesystem;

namespace {

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Every entry of the folder is a regular file with a ring file name.
bool holds_only_ring_files(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return false;
    // An empty folder passes, so one left by a start that failed before FFmpeg wrote anything can
    // be removed by a later cleanup.
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return false;
        // symlink_status does not follow links, so a link makes the folder fail the test instead
        // of passing as its target.
        const fs::file_status st = it->symlink_status(ec);
        if (ec || !fs::is_regular_file(st)) return false;
        if (!is_ring_file_name(it->path().filename().native())) return false;
    }
    // A failed increment turns the iterator into the end one, so a listing that broke off shows
    // only in ec.
    return !ec;
}

// The path's components without "." and the empty one of a trailing separator.
std::vector<fs::path> components(const fs::path& path) {
    std::vector<fs::path> parts;
    // "/a/./b/" gives "/", "a" and "b". Links and ".." are not resolved.
    for (const fs::path& part : path) {
        if (part.empty() || part == ".") continue;
        parts.push_back(part);
    }
    return parts;
}

std::optional<std::string_view> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string_view(value);
}

std::string folder_failure(const fs::path& folder, const std::error_code& ec) {
    return fmt::format("папка {}: {}", path_text(folder), os_error_text(ec.value()));
}

// The last ring name this process gave out: names only grow, so a new ring never
// takes the name of a retired one that is still being deleted.
std::atomic<std::uint64_t> last_ring_millis{0};

// Creates a ring folder named by the start time; a name already given out or taken
// moves on to the next millisecond. A root that cannot be made is named itself, so
// the same fault gives the same text at every start.
std::expected<fs::path, std::string> make_ring_folder(const fs::path& root, FileTime now) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return std::unexpected(folder_failure(root, ec));
    std::uint64_t millis = unix_millis(now);
    std::uint64_t last = last_ring_millis.load();
    do {
        // Reserves a name above the last one even if the clock stands still or goes back: with
        // last 1000 and a clock at 990 it takes 1001. A failed exchange reloads last, and the
        // maximum is taken again.
        millis = std::max(millis, last + 1);
    } while (!last_ring_millis.compare_exchange_weak(last, millis));
    for (int attempt = 0;; ++attempt, ++millis) {
        const fs::path ring = root / fmt::format("{}", millis);
        // create_directory returns false without an error when the folder exists already, for
        // instance from an earlier run; the next millisecond is tried then.
        if (fs::create_directory(ring, ec)) {
            // The search may have moved past the reserved value, so the shared mark is raised to
            // the name in use, but never lowered.
            std::uint64_t seen = last_ring_millis.load();
            while (seen < millis && !last_ring_millis.compare_exchange_weak(seen, millis)) {
            }
            return ring;
        }
        if (ec) return std::unexpected(folder_failure(ring, ec));
        if (attempt >= 1000) {
            return std::unexpected(
                folder_failure(ring, std::make_error_code(std::errc::file_exists)));
        }
    }
}

void start_thread(const char* name, std::function<void()> body) {
    // The thread is detached, so body must own what it uses, and name must outlive the thread, as
    // the string literals passed here do.
    std::thread([name, body = std::move(body)] {
        // An exception leaving a thread's function would terminate the whole program.
        try {
            body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kestrava: поток %s: %s\n", name, e.what());
        } catch (...) {
            std::fprintf(stderr, "kestrava: поток %s: неизвестная ошибка\n", name);
        }
    }).detach();
}

}  // namespace

bool x11_session(std::optional<std::string_view> display,
                 std::optional<std::string_view> session_type) {
    // XWayland sets DISPLAY too, so a Wayland session is refused by its type; an unset type is
    // accepted.
    if (!display || display->empty()) return false;
    return !(session_type && *session_type == "wayland");
}

fs::path ring_root(const fs::path& out_dir) { return cache_dir(out_dir) / "buffer"; }

std::uint64_t unix_millis(FileTime time) {
    constexpr FileTime kEpoch = kUnixEpochInFileTimeSeconds * kFileTimeTicksPerSecond;
    if (time <= kEpoch) return 0;
    // A tick is 100 ns, so 10,000 make a millisecond: 25,000 ticks after the epoch give 2. Earlier
    // times give 0 rather than wrapping round in the unsigned result.
    return static_cast<std::uint64_t>((time - kEpoch) / 10'000);
}

bool same_path(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

bool is_ring_folder_name(std::string_view name) { return all_digits(name); }

// Compares the names as numbers without converting them, so no length can overflow: "0099" becomes
// "99", which is shorter than "100" and so comes before it. Equal numbers are not before each
// other.
bool ring_name_before(std::string_view name, std::string_view newest) {
    const auto significant = [](std::string_view digits) {
        const std::size_t first = digits.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : digits.substr(first);
    };
    const std::string_view a = significant(name);
    const std::string_view b = significant(newest);
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

std::vector<fs::path> rings_named_before(std::vector<fs::path> rings, std::string_view newest) {
    // The newest ring itself and the rings of later starts are dropped from the list, which is
    // what protects them from the cleanup.
    std::erase_if(rings, [newest](const fs::path& ring) {
        return !ring_name_before(ring.filename().native(), newest);
    });
    return rings;
}

bool is_ring_file_name(std::string_view name) {
    if (name.size() > 4 && name.ends_with(".txt")) return true;
    if (!name.starts_with("seg")) return false;
    std::string_view rest = name.substr(3);
    std::string_view digits;
    if (rest.ends_with(".ts")) {
        digits = rest.substr(0, rest.size() - 3);
    } else if (rest.ends_with(".mkv")) {
        digits = rest.substr(0, rest.size() - 4);
    } else {
        return false;
    }
    // "seg0001.ts" passes, "seg12.ts" has too few digits and "seg00a1.mkv" has a letter.
    return digits.size() >= 4 && all_digits(digits);
}

std::vector<fs::path> list_stale_rings(const fs::path& root, const std::vector<fs::path>& keep) {
    std::vector<fs::path> stale;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) return stale;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        std::error_code st_ec;
        const fs::file_status st = it->symlink_status(st_ec);
        if (st_ec || !fs::is_directory(st)) continue;
        if (!is_ring_folder_name(path.filename().native())) continue;
        if (std::any_of(keep.begin(), keep.end(),
                        [&](const fs::path& k) { return same_path(k, path); }))
            continue;
        // One foreign file is enough to keep the whole folder, even if its name is a number.
        if (holds_only_ring_files(path)) stale.push_back(path);
    }
    return stale;
}

void delete_paths(const std::vector<fs::path>& paths) {
    for (const fs::path& path : paths) {
        std::error_code ec;
        // A link is removed as a link, leaving its target alone; remove_all is for real folders.
        // Errors are dropped, so one stuck path does not stop the others.
        const fs::file_status st = fs::symlink_status(path, ec);
        if (!ec && fs::is_directory(st)) {
            fs::remove_all(path, ec);
        } else {
            fs::remove(path, ec);
        }
    }
}

void delete_in_background(std::vector<fs::path> paths) {
    if (paths.empty()) return;
    start_thread("удаления", [paths = std::move(paths)] { delete_paths(paths); });
}

void ErrorLineSplitter::deliver(const LineSink& line) {
    // Bytes can be invalid because FFmpeg wrote them so or because the cut at kMaxLine split a
    // character.
    if (is_valid_utf8(current_)) {
        line(current_);
    } else {
        line(lossy_utf8(current_));
    }
}

// Lines may be spread over several calls: text without a newline stays in current_ and the next
// call appends to it.
void ErrorLineSplitter::feed(std::string_view bytes, const LineSink& line) {
    while (!bytes.empty()) {
        const std::size_t newline = bytes.find('\n');
        const std::string_view part = bytes.substr(0, newline);
        if (!cut_) {
            const std::size_t room = kMaxLine - current_.size();
            // The line keeps its first kMaxLine bytes; cut_ then drops the rest up to the newline,
            // so memory stays bounded however long a line gets.
            if (part.size() > room) {
                current_.append(part.substr(0, room));
                cut_ = true;
            } else {
                current_.append(part);
            }
        }
        if (newline == std::string_view::npos) return;
        // In a cut line the last kept byte is not the line's end, so a carriage return there is
        // left alone.
        if (!cut_ && current_.ends_with('\r')) current_.pop_back();
        deliver(line);
        current_.clear();
        cut_ = false;
        bytes.remove_prefix(newline + 1);
    }
}

void ErrorLineSplitter::finish(const LineSink& line) {
    // A last line without a newline is still delivered. Nothing is delivered for an empty rest,
    // which would replace the last line in ErrorOutput.
    if (!current_.empty()) deliver(line);
    current_.clear();
    cut_ = false;
}

void ffmpeg_stderr_reader(UniqueFd pipe, const std::shared_ptr<ErrorOutput>& out) {
    ErrorLineSplitter splitter;
    const auto keep = [&out](std::string_view line) { out->set_line(line); };
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)), keep);
    }
    splitter.finish(keep);
    pipe.reset();
    // Comes after the last set_line, so whoever is woken in wait_ended reads the final line.
    out->finish();
}

std::string ffmpeg_start_failure(const fs::path& program, std::string_view failure) {
    const std::string prefix = fmt::format("Не удалось запустить {}: ", path_text(program));
    // Removes the same introduction when the failure already has it, so the message does not say
    // it twice.
    if (failure.starts_with(prefix)) failure.remove_prefix(prefix.size());
    return fmt::format("Не удалось запустить ffmpeg: {}", failure);
}

std::expected<CaptureSession, std::string> spawn_capture(Engine& engine, bool hdr_allowed) {
    // 1-3: the settings snapshot, the monitors, the monitor index.
    const Settings settings = engine.settings.get();
    std::vector<Monitor> monitors = enumerate_monitors();
    // If the query finds no monitor, the list stored in the engine is used instead of being
    // overwritten with an empty one.
    if (monitors.empty()) {
        monitors = engine.monitors.get();
    } else {
        engine.monitors.set(monitors);
    }
    const std::uint32_t monitor_index =
        settings.monitor < monitors.size() ? settings.monitor : std::uint32_t{0};

    // 4-5 and the session and folder checks, before anything is made on disk.
    if (!engine.ffmpeg) {
        return std::unexpected(
            std::string("ffmpeg не найден: положите его рядом с программой или добавьте в PATH"));
    }
    if (!x11_session(env_value("DISPLAY"), env_value("XDG_SESSION_TYPE"))) {
        return std::unexpected(std::string(kNeedsX11Text));
    }
    if (is_network_drive(settings.out_dir)) {
        return std::unexpected(
            std::string("Папка для повторов на сетевом диске: выберите папку на диске этого ПК"));
    }
    if (!fs::path(settings.out_dir).is_absolute()) {
        return std::unexpected(fmt::format("Папка для повторов задана не полным путём: {}",
                                           lossy_utf8(settings.out_dir)));
    }

    // 6-8: the ring root, the new ring folder, the cleanup of earlier rings. The
    // cleanup lists and deletes on a thread of its own and takes only rings named
    // before the new one, so it never touches this ring or a later start's.
    const fs::path root = ring_root(settings.out_dir);
    // A save or a recording may still need an older ring, so this start then leaves all of them; a
    // later one can clean up.
    const bool busy = engine.saves_in_flight.load() != 0 || engine.recording.lock()->has_value();
    std::vector<fs::path> keep;
    if (!busy) {
        auto stopped = engine.stopped_buffer.lock();
        if (*stopped) keep.push_back((*stopped)->ring);
    }
    auto ring = make_ring_folder(root, engine.clocks.wall());
    if (!ring) return std::unexpected(ring.error());
    if (!busy) {
        // The lambda holds copies because it outlives this call; comparing names after the listing
        // also leaves out rings made in the meantime.
        start_thread("удаления",
                     [root, keep = std::move(keep), newest = ring->filename().string()] {
                         delete_paths(rings_named_before(list_stale_rings(root, keep), newest));
                     });
    }

    // 9-10: the sound sources.
    audio_fault.store(false, std::memory_order_relaxed);
    const bool with_sound = settings.system_audio || settings.mic_mode != MicMode::Off;
    std::optional<AudioSources> sources;
    if (with_sound) {
        auto started = start_audio_sources(settings);
        if (!started) return std::unexpected(started.error());
        sources = std::move(*started);
    }

    // 12: the target window.
    std::optional<WindowInfo> target;
    if (!settings.window_exe.empty()) {
        for (WindowInfo& w : list_windows(false)) {
            if (ascii_iequals(w.exe, settings.window_exe)) {
                target = std::move(w);
                break;
            }
        }
        if (!target) {
            return std::unexpected(
                fmt::format("окно {} не найдено: запустите приложение и нажмите «Запустить»",
                            settings.window_exe));
        }
    }

    // 13-14: the source and the facts of its monitor.
    std::optional<std::size_t> shown_on;
    if (target) shown_on = window_monitor(target->hwnd, monitors);
    bool window_source = false;
    std::optional<std::size_t> chosen;
    if (!target) {
        chosen = monitor_index;
    } else if (ascii_iequals(engine.matched_exe.get(), settings.window_exe)) {
        chosen = shown_on ? *shown_on : std::size_t{monitor_index};
    } else {
        window_source = true;
        chosen = shown_on;
    }
    CaptureSession session;
    session.settings = settings;
    session.ring = *ring;
    session.monitor_index = monitor_index;
    session.monitor_fallback = !target && settings.monitor >= monitors.size();
    const Monitor* monitor = nullptr;
    // With an empty monitor list, index 0 is out of range too; monitor stays null and a capture
    // without a window grabs the whole root.
    if (chosen && *chosen < monitors.size()) {
        monitor = &monitors[*chosen];
        session.monitor_name = monitor->name;
        session.monitor_hdr = find_dxgi_output(monitor->name);
    }

    // 15: the HDR conversion (X11 monitors never report HDR).
    const bool hdr = hdr_allowed && monitor && session.monitor_hdr;
    const float sdr_white = 200.0f;

    // 16-18: the command line.
    CaptureCommandInput input;
    if (const auto display = env_value("DISPLAY")) input.display = std::string(*display);
    if (window_source) {
        const auto size =
            monitor ? window_capture_size(monitor->width, monitor->height, settings.height)
                    : window_capture_size(0, 0, settings.height);
        input.source = PictureSource::of_window(target->hwnd, size);
    } else if (monitor) {
        input.source = PictureSource::of_monitor(*monitor);
        session.monitor_rect = MonitorRect{monitor->x, monitor->y, monitor->width, monitor->height};
    } else {
        input.source = PictureSource::whole_root();
    }
    // The instant the sound's first frame stands for: now, on the wall clock that
    // x11grab stamps its frames with, and on the monotonic clock the pump runs by.
    const auto zero_steady = std::chrono::steady_clock::now();
    const auto zero_wall = std::chrono::system_clock::now();
    if (sources) {
        input.audio = PipedAudio{
            sources->game_rate, sources->game_channels,
            std::chrono::duration_cast<std::chrono::microseconds>(zero_wall.time_since_epoch())
                .count()};
    }
    input.hdr = hdr;
    input.sdr_white = sdr_white;
    if (encoder_family(settings.codec) == EncoderFamily::Vaapi) {
        input.render_node = find_render_node();
    }
    input.ring = *ring;

    Command command;
    command.program = *engine.ffmpeg;
    command.args = capture_args(settings, input);
    // Keeps system error texts in English, such as the "No space left" that disk_full looks for.
    command.env = {"LC_ALL=C"};
    command.in = sources ? Stdio::Pipe : Stdio::Null;
    command.out = Stdio::Null;
    command.err = Stdio::Pipe;

    // 19: the process.
    session.start = engine.clocks.wall();
    session.last_save = session.start;
    auto child = spawn(command);
    if (!child) return std::unexpected(ffmpeg_start_failure(command.program, child.error()));

    // 20: the error-output reader.
    start_thread("чтения ошибок ffmpeg", [pipe = std::make_shared<UniqueFd>(child->take_stderr()),
                                          out = session.stderr_text]() mutable {
        ffmpeg_stderr_reader(std::move(*pipe), out);
    });

    // 21: the sound pump.
    if (sources) {
        const bool three_tracks = settings.system_audio && settings.mic_mode != MicMode::Off;
        start_thread("звука", [pipe = std::make_shared<UniqueFd>(child->take_stdin()),
                               game_rx = sources->game_rx, channels = sources->game_channels,
                               rate = sources->game_rate, mic_queue = sources->mic_queue,
                               mic_rate = sources->mic_rate, include_game = settings.system_audio,
                               mic_mode = settings.mic_mode, ptt = engine.ptt_down, three_tracks,
                               drift = sources->source_kind == 0, zero_steady]() mutable {
            run_audio_pump(game_rx, channels, rate, mic_queue, mic_rate, include_game, mic_mode,
                           ptt, three_tracks, drift, std::move(*pipe), zero_steady);
        });
        session.audio_streams = sources->audio_streams;
        session.mic_problem = sources->mic_problem;
        session.out_device_name = sources->output_device;
        session.audio_kind = sources->source_kind;
        session.audio_pid = sources->app_pid;
        if (sources->mic_queue) session.mic_device_id = find_audio_device(settings.mic_device);
        // Excludes a microphone that failed with a text in mic_problem; restart_capture shows a
        // different toast for each case.
        session.mic_missing = settings.mic_mode != MicMode::Off && !sources->mic_queue &&
                              sources->mic_problem.empty();
    }
    // Moved only after the pipe ends for the threads have been taken from it.
    session.child = std::make_shared<Child>(std::move(*child));

    // 22: an HDR start that dies at once is repeated without the conversion.
    if (hdr) {
        // Polls every 100 ms for up to 1.5 s, so a working HDR start returns only after that time.
        const auto deadline = engine.clocks.monotonic() + std::chrono::milliseconds(1500);
        bool ended = false;
        while (true) {
            const auto state = session.child->try_wait();
            ended = state && state->has_value();
            if (ended || engine.clocks.monotonic() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (ended) {
            session.audio_streams.clear();
            delete_paths({session.ring});
            // The repeated call passes false, which makes hdr false there, so it cannot repeat
            // itself again.
            auto second = spawn_capture(engine, false);
            // Recorded only when the plain start worked; restart_capture then leaves the
            // conversion off for 600 s.
            if (second) engine.last_start.set(engine.clocks.monotonic());
            return second;
        }
    }

    // 23.
    session.hdr_skipped = monitor && session.monitor_hdr && !hdr;
    return session;
}

}  // namespace kestrava
