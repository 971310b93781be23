#include "player/playback.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "player/pipe_fill.h"
#include "player/sound_run.h"

namespace kestrava {

namespace {

constexpr int kPicturePipeBytes = 1 << 20;

// Frames are made on each run's reader thread and freed on the window's. Left to
// itself, glibc raises its mmap threshold after the first such free, so later
// frames come from the reader threads' arenas and stay resident after they are
// freed, more with every seek. A fixed threshold gives frames back at once.
void keep_frames_out_of_arenas() {
    static std::once_flag once;
    std::call_once(once, [] { ::mallopt(M_MMAP_THRESHOLD, 1 << 20); });
}

// Cuts the picture FFmpeg's output into frames and sends them until the stream
// ends or the window drops the run. Leaving closes the pipe and the channel.
void read_frames(FrameSender frames, UniqueFd pipe, std::size_t frame_bytes, double base,
                 double fps) {
    try {
        for (std::uint64_t n = 0;; ++n) {
            VideoFrame frame;
            frame.rgba = std::make_unique_for_overwrite<std::uint8_t[]>(frame_bytes);
            frame.size = frame_bytes;
            // An incomplete last frame is dropped.
            if (fill_from_pipe(pipe.get(), {frame.rgba.get(), frame_bytes}) < frame_bytes) return;
            frame.pts = base + static_cast<double>(n) / fps;
            if (!frames.send(std::move(frame))) return;
        }
    } catch (const std::exception& e) {
        fmt::print(stderr, "kestrava: player frame reader ended: {}\n", e.what());
    } catch (...) {
        fmt::print(stderr, "kestrava: player frame reader ended\n");
    }
}

}  // namespace

std::optional<Playback> Playback::start(const std::filesystem::path& ffmpeg,
                                        const PictureCommand& picture, double base,
                                        std::optional<SoundStart> sound) {
    const auto frame_bytes = static_cast<std::size_t>(picture.size.width * picture.size.height * 4);
    if (frame_bytes == 0) return std::nullopt;
    keep_frames_out_of_arenas();
    auto child = spawn(Command{.program = ffmpeg,
                               .args = picture_args(picture),
                               .in = Stdio::Null,
                               .out = Stdio::Pipe,
                               .err = Stdio::Null});
    if (!child) return std::nullopt;
    UniqueFd pipe = child->take_stdout();
    // Fewer wake-ups per frame; the default size works too.
    (void)::fcntl(pipe.get(), F_SETPIPE_SZ, kPicturePipeBytes);

    auto [sender, receiver] = make_frame_channel();
    try {
        std::thread(read_frames, std::move(sender), std::move(pipe), frame_bytes, base,
                    picture_fps(picture.speed))
            .detach();
    } catch (const std::system_error&) {
        child->kill();
        return std::nullopt;
    }

    Playback run;
    run.frames = std::move(receiver);
    run.shared = std::make_shared<RunShared>();
    run.shared->children.push_back(std::move(*child));
    if (sound) start_sound_run(ffmpeg, std::move(*sound), run.shared);
    return run;
}

Playback Playback::from_channel(FrameReceiver frames) {
    Playback run;
    run.frames = std::move(frames);
    run.shared = std::make_shared<RunShared>();
    return run;
}

Playback::~Playback() { stop(); }

Playback& Playback::operator=(Playback&& other) noexcept {
    if (this != &other) {
        stop();
        frames = std::move(other.frames);
        pending = std::move(other.pending);
        shared = std::move(other.shared);
    }
    return *this;
}

void Playback::start_clock(std::chrono::steady_clock::time_point at) {
    if (!shared) return;
    const std::int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    shared->clock_start_ns.store(ns == 0 ? 1 : ns);  // 0 means held
}

bool Playback::clock_started() const { return shared && shared->clock_start_ns.load() != 0; }

void Playback::stop() {
    if (shared) stop_playback(*shared);
}

void stop_playback(RunShared& shared) {
    shared.stop.store(true);
    std::unique_ptr<AudioOutput> output;
    {
        std::lock_guard lock(shared.mutex);
        for (Child& child : shared.children) child.kill();
        shared.children.clear();  // the spawner reaps them
        output = std::move(shared.output);
    }
    if (output) output->close();
}

}  // namespace kestrava
