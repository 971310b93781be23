// The pure rules of the sound layer: which sources are microphones, which process
// ids a sink input may name, the channel order of recordings, and how byte
// fragments become whole frames.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/pulse_capture.h"
#include "platform/pulse_devices.h"

namespace kestrava {
namespace {

TEST(SoundDeviceFilter, OnlyRealInputsAreMicrophones) {
    struct Case {
        const char* what;
        std::uint32_t monitor_of_sink;
        const char* device_class;
        const char* description;
        bool microphone;
    };
    const Case cases[] = {
        {"monitor of a sink", 3, "monitor", "Monitor of Built-in", false},
        {"classed monitor without a sink", PA_INVALID_INDEX, "monitor", "Loop", false},
        {"a described input", PA_INVALID_INDEX, "sound", "USB microphone", true},
        {"an input without description or class", PA_INVALID_INDEX, "", "", true},
    };
    for (const Case& c : cases) {
        PulseSource source;
        source.name = "x";
        source.monitor_of_sink = c.monitor_of_sink;
        source.device_class = c.device_class;
        source.description = c.description;
        EXPECT_EQ(is_microphone(source), c.microphone) << c.what;
    }
}

TEST(SinkInputProcessId, OnlyAWholeNumberInRange) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> pid;
    };
    const Case cases[] = {
        {"1", 1},
        {"4194304", 4194304},
        {"0", std::nullopt},
        {"4194305", std::nullopt},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"12a", std::nullopt},
        {"0x10", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"0042", 42},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_process_id(c.text), c.pid) << '"' << c.text << '"';
}

TEST(RecordingChannelMap, EachCountInWaveOrder) {
    using P = pa_channel_position_t;
    constexpr P FL = PA_CHANNEL_POSITION_FRONT_LEFT, FR = PA_CHANNEL_POSITION_FRONT_RIGHT,
                FC = PA_CHANNEL_POSITION_FRONT_CENTER, LFE = PA_CHANNEL_POSITION_LFE,
                RL = PA_CHANNEL_POSITION_REAR_LEFT, RR = PA_CHANNEL_POSITION_REAR_RIGHT,
                RC = PA_CHANNEL_POSITION_REAR_CENTER, SL = PA_CHANNEL_POSITION_SIDE_LEFT,
                SR = PA_CHANNEL_POSITION_SIDE_RIGHT;
    const std::vector<std::vector<P>> expected = {
        {PA_CHANNEL_POSITION_MONO},
        {FL, FR},
        {FL, FR, LFE},
        {FL, FR, RL, RR},
        {FL, FR, FC, RL, RR},
        {FL, FR, FC, LFE, RL, RR},
        {FL, FR, FC, LFE, RC, SL, SR},
        {FL, FR, FC, LFE, RL, RR, SL, SR},
    };
    // A device map in another order must not leak into the counts we know.
    pa_channel_map device{};
    pa_channel_map_init_extend(&device, 6, PA_CHANNEL_MAP_AIFF);
    for (unsigned n = 1; n <= 8; ++n) {
        const pa_channel_map map = wave_channel_map(n, device);
        ASSERT_EQ(map.channels, n);
        for (unsigned i = 0; i < n; ++i) EXPECT_EQ(map.map[i], expected[n - 1][i]) << n << ":" << i;
    }
    // Ten channels: the device's own map when it fits, else a valid default.
    pa_channel_map ten{};
    pa_channel_map_init_extend(&ten, 10, PA_CHANNEL_MAP_AUX);
    const pa_channel_map own = wave_channel_map(10, ten);
    EXPECT_TRUE(pa_channel_map_equal(&own, &ten));
    const pa_channel_map fallback = wave_channel_map(10, device);
    EXPECT_EQ(fallback.channels, 10);
    EXPECT_TRUE(pa_channel_map_valid(&fallback));
}

std::vector<unsigned char> bytes_of(const std::vector<float>& samples) {
    std::vector<unsigned char> out(samples.size() * 4);
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

TEST(FrameAssembler, PartialFramesCarryOverAndHolesAreZeros) {
    FrameAssembler frames(2);
    const auto data = bytes_of({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    // 11 bytes: one whole frame (8 bytes), 3 carried.
    auto out = frames.add(data.data(), 11);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0], 0.1f);
    EXPECT_FLOAT_EQ(out[1], 0.2f);
    // 5 more bytes complete the second frame; the channels stay in place.
    out = frames.add(data.data() + 11, 5);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0], 0.3f);
    EXPECT_FLOAT_EQ(out[1], 0.4f);
    // Less than a frame gives nothing yet.
    out = frames.add(data.data() + 16, 4);
    EXPECT_TRUE(out.empty());
    out = frames.add(data.data() + 20, 4);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[1], 0.6f);
    // A hole of two frames becomes zeros.
    out = frames.add(nullptr, 16);
    ASSERT_EQ(out.size(), 4u);
    for (const float v : out) EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace kestrava
