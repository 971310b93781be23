/*
 * Asks the sound server about its sinks, sources and sink inputs and returns plain copies of the
 * answers. Each query goes through ask, which keeps an Answer on its stack, issues the request
 * under the loop lock and waits; the callbacks on the loop thread fill that Answer through
 * publish, which also wakes the waiter. The context must come from PulseConnection::acquire, and
 * the calls block, so they must not be made on the loop's thread. The helpers at the end sort out
 * microphones, read process ids and choose channel orders.
 */
#include "platform/pulse_devices.h"

#include <charconv>
#include <utility>

namespace kestrava {

namespace {

// One request's answer; callbacks fill it under the connection's mutex.
template <typename T>
struct Answer {
    PulseConnection* connection = nullptr;
    bool done = false;
    T value{};
};

std::string text_or_empty(const char* text) { return text ? text : ""; }

// The strings in `info` belong to the library and last only for the callback, so they are copied.
PulseSink sink_record(const pa_sink_info& info) {
    PulseSink sink;
    sink.index = info.index;
    sink.name = text_or_empty(info.name);
    sink.rate = info.sample_spec.rate;
    sink.channels = info.sample_spec.channels;
    sink.map = info.channel_map;
    sink.monitor_source = text_or_empty(info.monitor_source_name);
    return sink;
}

// The library calls this with eol 0 for a sink, then once more with a nonzero eol to end the
// answer. A negative eol means the lookup failed, for example because no such sink exists; that
// also sets done, so the caller gets an empty optional and not an error.
void on_sink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* answer = static_cast<Answer<std::optional<PulseSink>>*>(userdata);
    std::optional<PulseSink> sink;
    if (eol == 0 && info) sink = sink_record(*info);
    answer->connection->publish([&] {
        if (eol != 0) {
            answer->done = true;
        } else if (sink && !answer->value) {
            answer->value = std::move(sink);
        }
    });
}

void on_server(pa_context*, const pa_server_info* info, void* userdata) {
    auto* answer = static_cast<Answer<PulseServerInfo>*>(userdata);
    PulseServerInfo value;
    // This request is answered by a single call without an end marker. Null info still completes
    // it, with both names left empty.
    if (info) {
        value.default_sink = text_or_empty(info->default_sink_name);
        value.default_source = text_or_empty(info->default_source_name);
    }
    answer->connection->publish([&] {
        answer->value = std::move(value);
        answer->done = true;
    });
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* answer = static_cast<Answer<std::vector<PulseSource>>*>(userdata);
    PulseSource source;
    if (eol == 0 && info) {
        source.index = info->index;
        source.name = text_or_empty(info->name);
        source.description = text_or_empty(info->description);
        source.monitor_of_sink = info->monitor_of_sink;
        // Properties are optional: without a list or without this entry, device_class stays empty
        // and is_microphone relies on monitor_of_sink alone.
        if (info->proplist) {
            source.device_class =
                text_or_empty(pa_proplist_gets(info->proplist, PA_PROP_DEVICE_CLASS));
        }
        source.rate = info->sample_spec.rate;
        source.channels = info->sample_spec.channels;
        source.map = info->channel_map;
    }
    // The record was built before taking the mutex, so only a move happens under it. Any nonzero
    // eol completes the list, which then holds the sources gathered so far, possibly none.
    answer->connection->publish([&] {
        if (eol != 0) {
            answer->done = true;
        } else if (info) {
            answer->value.push_back(std::move(source));
        }
    });
}

void on_sink_input(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
    auto* answer = static_cast<Answer<std::vector<PulseSinkInput>>*>(userdata);
    PulseSinkInput input;
    if (eol == 0 && info) {
        input.index = info->index;
        input.sink = info->sink;
        // The id is a text property supplied by the client, so it is kept as it came;
        // parse_process_id decides whether it is usable.
        if (info->proplist) {
            input.process_id =
                text_or_empty(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID));
        }
    }
    answer->connection->publish([&] {
        if (eol != 0) {
            answer->done = true;
        } else if (info) {
            answer->value.push_back(std::move(input));
        }
    });
}

// Issues one request under the lock and waits for its answer.
template <typename T, typename Issue>
std::expected<T, std::string> ask(const PulseContext& ctx, PulseDeadline deadline, Issue issue) {
    PulseConnection& connection = PulseConnection::get();
    Answer<T> answer;
    answer.connection = &connection;
    pa_operation* op = nullptr;
    {
        PulseLock guard(connection);
        // The lock is held only to send the request. Keeping it during the wait would stop the
        // loop thread from ever delivering the answer.
        op = issue(&answer);
    }
    if (!connection.wait_operation(ctx, op, deadline, answer.done)) {
        // wait_operation returns false for several reasons, and the clock tells them apart. A
        // request that could not be issued fails at once with time left, so the library's text is
        // given; after the deadline the server counts as unreachable.
        if (PulseClock::now() >= deadline) return std::unexpected(std::string(kPulseUnreachable));
        return std::unexpected(connection.error_text(ctx.context));
    }
    // The operation is finished or cancelled by now, so no callback can touch the value and it is
    // moved out without the mutex.
    return std::move(answer.value);
}

}  // namespace

std::expected<PulseServerInfo, std::string> pulse_server_info(const PulseContext& ctx,
                                                              PulseDeadline deadline) {
    return ask<PulseServerInfo>(ctx, deadline, [&](auto* answer) {
        return pa_context_get_server_info(ctx.context, on_server, answer);
    });
}

std::expected<std::optional<PulseSink>, std::string> pulse_sink_by_name(const PulseContext& ctx,
                                                                        const std::string& name,
                                                                        PulseDeadline deadline) {
    return ask<std::optional<PulseSink>>(ctx, deadline, [&](auto* answer) {
        return pa_context_get_sink_info_by_name(ctx.context, name.c_str(), on_sink, answer);
    });
}

std::expected<std::optional<PulseSink>, std::string> pulse_sink_by_index(const PulseContext& ctx,
                                                                         std::uint32_t index,
                                                                         PulseDeadline deadline) {
    return ask<std::optional<PulseSink>>(ctx, deadline, [&](auto* answer) {
        return pa_context_get_sink_info_by_index(ctx.context, index, on_sink, answer);
    });
}

std::expected<std::vector<PulseSource>, std::string> pulse_sources(const PulseContext& ctx,
                                                                   PulseDeadline deadline) {
    return ask<std::vector<PulseSource>>(ctx, deadline, [&](auto* answer) {
        return pa_context_get_source_info_list(ctx.context, on_source, answer);
    });
}

std::expected<std::vector<PulseSinkInput>, std::string> pulse_sink_inputs(const PulseContext& ctx,
                                                                          PulseDeadline deadline) {
    return ask<std::vector<PulseSinkInput>>(ctx, deadline, [&](auto* answer) {
        return pa_context_get_sink_input_info_list(ctx.context, on_sink_input, answer);
    });
}

// Both tests are needed: the monitor of sink 0 fails the first, while a source tied to no sink but
// of class "monitor" fails the second. A source that gives no class passes the second.
bool is_microphone(const PulseSource& source) {
    return source.monitor_of_sink == PA_INVALID_INDEX && source.device_class != "monitor";
}

// Accepts plain digits giving 1 to 4194304. "0042" gives 42, while "0", "-1", "+42", " 42" and
// "4194305" give nothing. The limit of 7 characters keeps the number at 9999999 or less, so it
// cannot overflow 32 bits before the range check.
std::optional<std::uint32_t> parse_process_id(std::string_view text) {
    if (text.empty() || text.size() > 7) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint32_t pid = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (pid < 1 || pid > 4194304) return std::nullopt;
    return pid;
}

// For 1 to 8 channels the order is fixed and the device's own map is ignored, so samples arrive in
// the speaker order of WAVE's channel mask whatever the device uses.
pa_channel_map wave_channel_map(unsigned channels, const pa_channel_map& device_map) {
    using P = pa_channel_position_t;
    constexpr P FL = PA_CHANNEL_POSITION_FRONT_LEFT, FR = PA_CHANNEL_POSITION_FRONT_RIGHT,
                FC = PA_CHANNEL_POSITION_FRONT_CENTER, LFE = PA_CHANNEL_POSITION_LFE,
                RL = PA_CHANNEL_POSITION_REAR_LEFT, RR = PA_CHANNEL_POSITION_REAR_RIGHT,
                RC = PA_CHANNEL_POSITION_REAR_CENTER, SL = PA_CHANNEL_POSITION_SIDE_LEFT,
                SR = PA_CHANNEL_POSITION_SIDE_RIGHT, MONO = PA_CHANNEL_POSITION_MONO;
    // Indexed by channel count, so the empty first row keeps count and index equal. With 6
    // channels the row is front left, front right, centre, LFE, rear left, rear right.
    static const std::vector<std::vector<P>> orders = {
        {},
        {MONO},
        {FL, FR},
        {FL, FR, LFE},
        {FL, FR, RL, RR},
        {FL, FR, FC, RL, RR},
        {FL, FR, FC, LFE, RL, RR},
        {FL, FR, FC, LFE, RC, SL, SR},
        {FL, FR, FC, LFE, RL, RR, SL, SR},
    };
    pa_channel_map map{};
    if (channels >= 1 && channels < orders.size()) {
        const auto& order = orders[channels];
        map.channels = static_cast<std::uint8_t>(channels);
        for (unsigned i = 0; i < channels; ++i) map.map[i] = order[i];
        return map;
    }
    // Beyond the table, a 10-channel device keeps its own valid 10-position map. If the counts
    // differ, the library's default layout is used, extended with auxiliary positions where it has
    // no speaker to name.
    if (pa_channel_map_valid(&device_map) && device_map.channels == channels) return device_map;
    pa_channel_map_init_extend(&map, channels, PA_CHANNEL_MAP_DEFAULT);
    return map;
}

}  // namespace kestrava
