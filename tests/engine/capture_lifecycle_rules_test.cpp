/*
 * Checks decision rules around a capture: when its end counts as a full disk, when it may restart,
 * and how an encoder is proved or probed. Clock values are passed in as fixed numbers, so no test
 * waits or depends on when it runs. The tables put rows on both sides of each limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/capture_lifecycle.h"
#include "engine/encoder_check.h"

namespace kestrava {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

TEST(LifecycleRules, DiskFull) {
    // Below 100 MiB the disk is full whatever the last line says. From there up to 2 GiB, that
    // bound excluded, only a no-space message, English or Russian, makes it full, and from 2 GiB
    // on the message is ignored. Unreadable free space never counts as full here.
    const struct {
        std::optional<std::uint64_t> free;
        const char* last_line;
        bool full;
    } cases[] = {
        {std::nullopt, "No space left on device", false},
        {50 * kMiB, "", true},
        {100 * kMiB - 1, "Conversion failed!", true},
        {100 * kMiB, "", false},
        {1 * kGiB, "av_interleaved_write_frame(): No space left on device", true},
        {1 * kGiB, "Ошибка: Нет места на устройстве", true},
        {1 * kGiB, "Conversion failed!", false},
        {2 * kGiB - 1, "No space left on device", true},
        {2 * kGiB, "No space left on device", false},
        {3 * kGiB, "No space left on device", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(disk_full(c.free, c.last_line), c.full)
            << (c.free ? std::to_string(*c.free) : "unreadable") << " / " << c.last_line;
    }
}

TEST(LifecycleRules, RestartLimiter) {
    const MonoTime now = MonoTime() + std::chrono::hours(10);
    // A fourth restart within 300 s is refused. Ages are cut to whole seconds, so 299.9 s is still
    // inside the window while 300 s is dropped. An allowed call also appends now to the list.
    const struct {
        const char* name;
        std::vector<MonoTime> before;
        bool allowed;
        std::vector<MonoTime> after;
    } cases[] = {
        {"299, 100 and 1 s old",
         {now - seconds(299), now - seconds(100), now - seconds(1)},
         false,
         {now - seconds(299), now - seconds(100), now - seconds(1)}},
        {"300 s old is gone",
         {now - seconds(300), now - seconds(100), now - seconds(1)},
         true,
         {now - seconds(100), now - seconds(1), now}},
        {"299.9 s counts as 299",
         {now - milliseconds(299'900), now - seconds(100), now - seconds(1)},
         false,
         {now - milliseconds(299'900), now - seconds(100), now - seconds(1)}},
        {"future instants stay",
         {now + seconds(5), now - seconds(400)},
         true,
         {now + seconds(5), now}},
        {"empty", {}, true, {now}},
    };
    for (const auto& c : cases) {
        // The call edits the list in place, so each row needs its own, and the contents are
        // checked as well as the answer.
        Guarded<std::vector<MonoTime>> list(c.before);
        EXPECT_EQ(allow_restart(list, now), c.allowed) << c.name;
        EXPECT_EQ(list.get(), c.after) << c.name;
    }
}

TEST(LifecycleRules, MicNoticeKey) {
    EXPECT_EQ(mic_notice_key(true, ""), "нет");
    EXPECT_EQ(mic_notice_key(false, "Device busy"), "Device busy");
    EXPECT_EQ(mic_notice_key(false, ""), "");
}

TEST(EncoderCheckRules, LiveCaptureProvesItsCodec) {
    constexpr FileTime kNow = 133'000'000'000'000'000;
    constexpr FileTime kSecond = kFileTimeTicksPerSecond;
    // Proof needs the same codec, a running capture and an age of at least 10 s. A start one tick
    // later than that limit fails, and so does one in the future.
    const struct {
        const char* codec;
        const char* capture_codec;
        bool running;
        FileTime start;
        bool proves;
    } cases[] = {
        {"h264_nvenc", "h264_nvenc", true, kNow - 12 * kSecond, true},
        {"h264_nvenc", "h264_nvenc", true, kNow - 10 * kSecond, true},
        {"h264_nvenc", "h264_nvenc", true, kNow - 10 * kSecond + 1, false},
        {"h264_nvenc", "h264_nvenc", false, kNow - 60 * kSecond, false},
        {"h264_nvenc", "libx264", true, kNow - 60 * kSecond, false},
        {"h264_nvenc", "h264_nvenc", true, kNow + kSecond, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capture_proves_codec(c.codec, c.capture_codec, c.running, c.start, kNow),
                  c.proves)
            << c.capture_codec << " running " << c.running << " start " << (kNow - c.start);
    }
}

TEST(EncoderCheckRules, ProbeArguments) {
    // One generated frame is encoded into the null muxer, so the probe needs no input file and
    // leaves no output.
    EXPECT_EQ(probe_args("libx264", ""),
              (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                        "color=s=256x144:d=0.1", "-frames:v", "1", "-c:v",
                                        "libx264", "-f", "null", "-"}));
    // VAAPI encoders take frames in GPU memory, hence the device option and the hwupload filter
    // ahead of the encoder.
    EXPECT_EQ(probe_args("hevc_vaapi", "/dev/dri/renderD128"),
              (std::vector<std::string>{
                  "-hide_banner", "-loglevel", "error", "-vaapi_device", "/dev/dri/renderD128",
                  "-f", "lavfi", "-i", "color=s=256x144:d=0.1", "-vf", "format=nv12,hwupload",
                  "-frames:v", "1", "-c:v", "hevc_vaapi", "-f", "null", "-"}));
    // An empty node matters only to the VAAPI codec; libx264 above still gets its arguments.
    EXPECT_EQ(probe_args("h264_vaapi", ""), std::nullopt) << "no render node: not run";
}

}  // namespace
}  // namespace kestrava
