/*
 * Finds out by short FFmpeg runs which encoders work here and moves the settings off one that does
 * not. The results go into engine.encoders; a configured codec that is not among them gets a
 * second chance, from the live capture or another probe, before it is replaced. The pass runs on a
 * detached thread, so it reads settings and capture under their locks and compares the codec again
 * before overwriting it.
 */
#include "engine/encoder_check.h"

#include <fmt/format.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "engine/capture_lifecycle.h"
#include "engine/encoders.h"
#include "engine/settings_save.h"
#include "notify/notify.h"
#include "platform/process.h"
#include "platform/render_node.h"

namespace kestrava {

namespace {

constexpr FileTime kProvenAfterTicks = 10 * kFileTimeTicksPerSecond;

// Waits for the child's end until the deadline; whether it ended in time.
bool wait_with_limit(Child& child, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto state = child.try_wait();
        if (!state) return false;
        if (state->has_value()) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // A pidfd becomes readable when its process ends, so poll returns then instead of sleeping
        // out the limit.
        pollfd pfd{.fd = child.pidfd(), .events = POLLIN, .revents = 0};
        // duration_cast cuts off the fraction, and the extra millisecond makes up for it: with 5.7
        // ms left, poll waits 6 and not 5. The cap has try_wait asked again at least about once a
        // second.
        const int wait_ms = static_cast<int>(std::min<long long>(left.count() + 1, 1000));
        if (::poll(&pfd, 1, wait_ms) < 0 && errno != EINTR) return false;
    }
}

}  // namespace

std::optional<std::vector<std::string>> probe_args(std::string_view codec,
                                                   std::string_view render_node) {
    std::vector<std::string> args{"-hide_banner", "-loglevel", "error"};
    const bool vaapi = encoder_family(codec) == EncoderFamily::Vaapi;
    if (vaapi) {
        if (render_node.empty()) return std::nullopt;
        args.insert(args.end(), {"-vaapi_device", std::string(render_node)});
    }
    args.insert(args.end(), {"-f", "lavfi", "-i", "color=s=256x144:d=0.1"});
    // VA-API encoders take frames in GPU memory, while the lavfi source makes them in system
    // memory.
    if (vaapi) args.insert(args.end(), {"-vf", "format=nv12,hwupload"});
    args.insert(args.end(), {"-frames:v", "1", "-c:v", std::string(codec), "-f", "null", "-"});
    return args;
}

bool probe_encoder(const std::filesystem::path& ffmpeg, std::string_view codec,
                   std::chrono::milliseconds limit) {
    std::string node;
    if (encoder_family(codec) == EncoderFamily::Vaapi) node = find_render_node();
    auto args = probe_args(codec, node);
    if (!args) return false;
    Command command;
    command.program = ffmpeg;
    command.args = std::move(*args);
    command.env = {"LC_ALL=C"};
    auto child = spawn(command);
    if (!child) return false;
    if (!wait_with_limit(*child, limit)) {
        // The wait after the kill collects the ended process, which would otherwise stay as a
        // zombie.
        child->kill();
        (void)child->wait();
        return false;
    }
    const auto state = child->try_wait();
    return state && state->has_value() && (*state)->success();
}

std::vector<std::string> working_encoders(const Engine& engine) {
    std::vector<std::string> working;
    if (!engine.ffmpeg) return working;
    for (const EncoderRow& row : encoder_table()) {
        if (probe_encoder(*engine.ffmpeg, row.id)) working.emplace_back(row.id);
    }
    return working;
}

// An FFmpeg that has only just started may still fail on its encoder, so a capture 9 s old proves
// nothing yet.
bool capture_proves_codec(std::string_view codec, std::string_view capture_codec, bool running,
                          FileTime start, FileTime now) {
    return codec == capture_codec && running && now - start >= kProvenAfterTicks;
}

void encoder_check(Engine& engine) {
    const std::vector<std::string> working = working_encoders(engine);
    engine.encoders.set(working);
    const std::string codec = engine.settings.lock()->codec;
    // With no working encoder there is nothing to switch to, so the configured one stays.
    if (working.empty() || std::find(working.begin(), working.end(), codec) != working.end()) {
        return;
    }

    std::this_thread::sleep_for(engine.probes.encoder_recheck_pause);
    bool works = false;
    {
        // The block gives the capture lock back before the probe below, which can take up to 15 s.
        auto capture = engine.capture.lock();
        if (*capture && (*capture)->child) {
            const auto state = (*capture)->child->try_wait();
            const bool running = state && !state->has_value();
            works = capture_proves_codec(codec, (*capture)->settings.codec, running,
                                         (*capture)->start, engine.clocks.wall());
        }
    }
    if (!works && engine.ffmpeg) works = probe_encoder(*engine.ffmpeg, codec);
    if (works) {
        // The early return above has ruled out that the codec is in this list, so adding it makes
        // no duplicate.
        std::vector<std::string> with_codec = working;
        if (!codec.empty()) with_codec.push_back(codec);
        engine.encoders.set(std::move(with_codec));
        return;
    }

    std::string message;
    {
        auto settings = engine.settings.lock();
        // The probes and the pause ran without the settings lock. Comparing and writing under one
        // lock keeps a choice made in that time.
        if (settings->codec != codec) return;  // the user chose another meanwhile
        message = fmt::format("Кодек {} на этом ПК не работает\nВыбран {}", encoder_label(codec),
                              encoder_label(working.front()));
        settings->codec = working.front();
    }
    save_settings(engine);
    play_sound(false);
    show_toast(ToastKind::Warning, std::move(message));
    // The new encoder starts afresh: what the old one used of the restart throttle
    // and its failures are not held against it.
    engine.restart_times.set({});
    engine.failure_count = 0;
    engine.restart_refused = false;
    // The lock lives only until the end of this statement, so it is not held during
    // restart_capture.
    const bool has_capture = engine.capture.lock()->has_value();
    if (has_capture || engine.capture_failed) restart_capture(engine, true);
}

void start_encoder_check(std::shared_ptr<Engine> engine) {
    std::thread([engine = std::move(engine)] {
        // An exception that left the thread's function would end the whole program through
        // std::terminate.
        try {
            encoder_check(*engine);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kestrava: проверка кодеков: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "kestrava: проверка кодеков: неизвестная ошибка\n");
        }
        // Reached after a full pass, an early return and a caught exception alike, so the flag
        // does not stay set.
        engine->encoder_check_pending = false;
    }).detach();
}

}  // namespace kestrava
