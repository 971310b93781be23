// The encoder check: once per program start, a tiny FFmpeg run of every known
// encoder; the ones that work become Engine.encoders, and a configured encoder that
// does not work is replaced by the first that does (saved, announced, the capture
// restarted).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "platform/file_time.h"

namespace kestrava {

inline constexpr std::chrono::milliseconds kEncoderProbeLimit{15000};

// The probe's arguments: one 256x144 frame encoded into nothing. A VA-API encoder
// gets the render node and uploads its frame; none when it has no node (empty).
std::optional<std::vector<std::string>> probe_args(std::string_view codec,
                                                   std::string_view render_node);

// Whether `codec` encodes a frame on this machine: FFmpeg exits with 0 within `limit`.
// A run that takes longer is killed and counts as failed.
bool probe_encoder(const std::filesystem::path& ffmpeg, std::string_view codec,
                   std::chrono::milliseconds limit = kEncoderProbeLimit);

// The encoders of the table that work, in table order; empty without FFmpeg.
std::vector<std::string> working_encoders(const Engine& engine);

// A live capture proves its encoder works when it uses `codec`, its FFmpeg still
// runs and it started at least 10 s before `now`.
bool capture_proves_codec(std::string_view codec, std::string_view capture_codec, bool running,
                          FileTime start, FileTime now);

// One pass of the check (the body of the thread).
void encoder_check(Engine& engine);

// Runs encoder_check on a thread of its own, which holds the engine.
void start_encoder_check(std::shared_ptr<Engine> engine);

}  // namespace kestrava
