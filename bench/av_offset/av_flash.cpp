// The picture and sound events of the A/V offset measurement: a full-screen window,
// black, that turns white for a moment every period while a 1 kHz beep of the same
// length plays on the default sink. The sound sets the time: each flash is shown
// when its beep is heard (the stream's written frames and latency tell when), so
// that both reach the screen and the sink together.
//   av_flash [--period-ms 2000] [--length-ms 200]
// Prints "ready" once the window is mapped and the sound runs, "flash <n>" for each
// flash; runs until it is killed.
#include <pulse/error.h>
#include <pulse/simple.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <numbers>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kRate = 48000;
constexpr unsigned kChunk = 240;  // 5 ms
constexpr double kBeepHz = 1000;

struct Options {
    unsigned period_ms = 2000;
    unsigned length_ms = 200;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view arg = argv[i];
        const unsigned value = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        if (arg == "--period-ms" && value >= 200) {
            o.period_ms = value;
        } else if (arg == "--length-ms" && value > 0) {
            o.length_ms = value;
        } else {
            std::fprintf(stderr, "av_flash: bad argument %s\n", argv[i]);
            std::exit(2);
        }
    }
    if (o.length_ms >= o.period_ms) o.length_ms = o.period_ms / 2;
    return o;
}

// When each flash is due, from the sound thread to the window.
struct Schedule {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Clock::time_point> due;
    bool failed = false;
};

// Plays the beeps until the stream fails; each beep's start time goes to `schedule`
// as soon as the beep's first frame is written.
void play(const Options& o, Schedule& schedule) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(20'000, &spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(5'000, &spec));
    attr.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "av_flash", PA_STREAM_PLAYBACK, nullptr, "beeps", &spec,
                                 nullptr, &attr, &error);
    if (!s) {
        std::fprintf(stderr, "av_flash: %s\n", pa_strerror(error));
        std::lock_guard lock(schedule.mutex);
        schedule.failed = true;
        schedule.changed.notify_all();
        return;
    }
    const std::uint64_t period = std::uint64_t{kRate} * o.period_ms / 1000;
    const std::uint64_t length = std::uint64_t{kRate} * o.length_ms / 1000;
    const std::uint64_t first = kRate / 2;  // the first beep after 0.5 s of silence
    std::uint64_t written = 0;
    std::uint64_t next_beep = first;  // start frame of the next beep to schedule
    std::vector<float> chunk(kChunk);
    for (;;) {
        for (unsigned i = 0; i < kChunk; ++i) {
            const std::uint64_t frame = written + i;
            float v = 0;
            if (frame >= first && (frame - first) % period < length) {
                const double t = static_cast<double>((frame - first) % period) / kRate;
                v = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * kBeepHz * t));
            }
            chunk[i] = v;
        }
        if (pa_simple_write(s, chunk.data(), chunk.size() * sizeof(float), &error) < 0) break;
        written += kChunk;
        if (next_beep < written) {
            // The latency is for the frame written last; the beep began earlier.
            const pa_usec_t latency = pa_simple_get_latency(s, &error);
            const auto heard = Clock::now() + std::chrono::microseconds(latency) -
                               std::chrono::microseconds((written - next_beep) * 1'000'000 / kRate);
            next_beep += period;
            std::lock_guard lock(schedule.mutex);
            schedule.due.push_back(heard);
            schedule.changed.notify_all();
        }
    }
    std::fprintf(stderr, "av_flash: playback ended: %s\n", pa_strerror(error));
    pa_simple_free(s);
    std::lock_guard lock(schedule.mutex);
    schedule.failed = true;
    schedule.changed.notify_all();
}

// Fills the window with one colour and waits until the X server has done it.
void paint(xcb_connection_t* c, xcb_window_t window, std::uint32_t pixel) {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(c, 0, window, 0, 0, 0, 0);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

int run(const Options& o) {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "av_flash: no display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
    const xcb_screen_t* screen = it.data;
    // Above everything, without the window manager's frame.
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    paint(c, window, screen->black_pixel);

    Schedule schedule;
    std::thread sound([&] {
        try {
            play(o, schedule);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "av_flash: %s\n", e.what());
            std::_Exit(1);
        }
    });
    sound.detach();
    std::printf("ready\n");
    std::fflush(stdout);

    const auto length = std::chrono::milliseconds(o.length_ms);
    for (unsigned n = 1;; ++n) {
        Clock::time_point due;
        {
            std::unique_lock lock(schedule.mutex);
            schedule.changed.wait(lock, [&] { return schedule.failed || !schedule.due.empty(); });
            if (schedule.due.empty()) return 1;
            due = schedule.due.front();
            schedule.due.pop_front();
        }
        std::this_thread::sleep_until(due);
        paint(c, window, screen->white_pixel);
        std::printf("flash %u\n", n);
        std::fflush(stdout);
        std::this_thread::sleep_until(due + length);
        paint(c, window, screen->black_pixel);
        if (xcb_connection_has_error(c)) return 1;
    }
}

}  // namespace

int main(int argc, char** argv) { return run(parse(argc, argv)); }
