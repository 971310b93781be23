// What the sound server knows about its devices, as plain records: the defaults,
// sinks (outputs), sources (inputs and monitors) and sink inputs (playing streams),
// each read with a deadline. Plus the pure rules over them: which sources are
// microphones, which process id a sink input names, the channel order we record in.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pulse_connection.h"

namespace kestrava {

inline constexpr std::string_view kPulseKeyPrefix = "pulse:";

struct PulseServerInfo {
    std::string default_sink;  // empty: no output device
    std::string default_source;
};

struct PulseSink {
    std::uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
    pa_channel_map map{};
    std::string monitor_source;
};

struct PulseSource {
    std::uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::string description;
    std::uint32_t monitor_of_sink = PA_INVALID_INDEX;
    std::string device_class;  // the "device.class" property; empty when unset
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
    pa_channel_map map{};
};

struct PulseSinkInput {
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint32_t sink = PA_INVALID_INDEX;
    std::string process_id;  // the "application.process.id" property as the client set it
};

// Each read fails with kPulseUnreachable when the deadline passes, or with the
// library's text. A missing sink or source is an empty optional, not an error.
std::expected<PulseServerInfo, std::string> pulse_server_info(const PulseContext& ctx,
                                                              PulseDeadline deadline);
std::expected<std::optional<PulseSink>, std::string> pulse_sink_by_name(const PulseContext& ctx,
                                                                        const std::string& name,
                                                                        PulseDeadline deadline);
std::expected<std::optional<PulseSink>, std::string> pulse_sink_by_index(const PulseContext& ctx,
                                                                         std::uint32_t index,
                                                                         PulseDeadline deadline);
std::expected<std::vector<PulseSource>, std::string> pulse_sources(const PulseContext& ctx,
                                                                   PulseDeadline deadline);
std::expected<std::vector<PulseSinkInput>, std::string> pulse_sink_inputs(const PulseContext& ctx,
                                                                          PulseDeadline deadline);

// A real input device: not the monitor of a sink, and not classed "monitor".
bool is_microphone(const PulseSource& source);

// The process id a sink input names: a whole decimal number in 1..4194304, nothing
// else (the text is whatever the playing client chose to send).
std::optional<std::uint32_t> parse_process_id(std::string_view text);

// The channel map we record `channels` channels in, so that each channel holds what
// the capture's layout name says (rear is FFmpeg's back); other counts keep the
// device's own map (or the library's default when that one does not fit).
pa_channel_map wave_channel_map(unsigned channels, const pa_channel_map& device_map);

}  // namespace kestrava
