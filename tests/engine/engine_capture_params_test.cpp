/*
 * Checks which settings count as capture settings and that only those are copied or compared as
 * such. A table of all fields, each with its name, a comparison and a copy, lets the tests go
 * through Settings one field at a time. Two records that differ in every field serve as the two
 * sources, so a value in a result can be traced to the record it came from. The expected set of
 * capture fields is written out by name and compared with what the functions really do.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/capture_params.h"

namespace kestrava {
namespace {

// Every field of Settings, with a comparison and a copy, so that the tests can
// ask which fields a result took from which record.
struct Field {
    std::string name;
    std::function<bool(const Settings&, const Settings&)> same;
    std::function<void(Settings&, const Settings&)> copy;
};

// Builds a Field from a member name. The text, the comparison and the copy all come from the same
// token, so a name cannot end up beside another member's functions. It is undefined again once the
// table is built.
#define KESTRAVA_FIELD(f)                                                                          \
    Field {                                                                                        \
#f, [](const Settings& a,                                                                  \
               const Settings& b) { return a.f == b.f; },                                          \
                                                       [](Settings & to,                           \
                                                          const Settings& from) { to.f = from.f; } \
    }

// Built once on first use and shared by reference. The list is kept by hand: a new member of
// Settings has to be added here and given different values in record_a and record_b, or the
// fixture test fails.
const std::vector<Field>& all_fields() {
    static const std::vector<Field> fields = {
        KESTRAVA_FIELD(monitor),      KESTRAVA_FIELD(window_exe),
        KESTRAVA_FIELD(codec),        KESTRAVA_FIELD(quality),
        KESTRAVA_FIELD(fps),          KESTRAVA_FIELD(height),
        KESTRAVA_FIELD(cursor),       KESTRAVA_FIELD(buffer_secs),
        KESTRAVA_FIELD(out_dir),      KESTRAVA_FIELD(hk_ctrl),
        KESTRAVA_FIELD(hk_alt),       KESTRAVA_FIELD(hk_shift),
        KESTRAVA_FIELD(hk_key),       KESTRAVA_FIELD(rk_ctrl),
        KESTRAVA_FIELD(rk_alt),       KESTRAVA_FIELD(rk_shift),
        KESTRAVA_FIELD(rk_key),       KESTRAVA_FIELD(uk_ctrl),
        KESTRAVA_FIELD(uk_alt),       KESTRAVA_FIELD(uk_shift),
        KESTRAVA_FIELD(uk_key),       KESTRAVA_FIELD(cleanup_on),
        KESTRAVA_FIELD(cleanup_days), KESTRAVA_FIELD(cleanup_replays),
        KESTRAVA_FIELD(cleanup_cuts), KESTRAVA_FIELD(cleanup_records),
        KESTRAVA_FIELD(theme),        KESTRAVA_FIELD(accent),
        KESTRAVA_FIELD(sounds),       KESTRAVA_FIELD(toasts),
        KESTRAVA_FIELD(system_audio), KESTRAVA_FIELD(audio_follows_video),
        KESTRAVA_FIELD(mic_mode),     KESTRAVA_FIELD(mic_device),
        KESTRAVA_FIELD(ptt_key),
    };
    return fields;
}

#undef KESTRAVA_FIELD

// The expected answer, kept apart from the code under test. The names must be spelled like the
// members, since they are compared with the text the macro makes. Moving a setting into or out of
// the capture parameters means changing this set too.
const std::set<std::string> kCaptureFields = {
    "monitor",
    "window_exe",
    "codec",
    "quality",
    "fps",
    "height",
    "cursor",
    "buffer_secs",
    "out_dir",
    "system_audio",
    "audio_follows_video",
    "mic_mode",
    "mic_device",
};

// Every value here must differ from its counterpart in record_b. The flags are all true here and
// all false there, since a bool leaves no other way to differ.
Settings record_a() {
    Settings a;
    a.monitor = 1;
    a.window_exe = "a.exe";
    a.codec = "libx264";
    a.quality = 20;
    a.fps = 30;
    a.height = 720;
    a.cursor = true;
    a.buffer_secs = 60;
    a.out_dir = "/media/a";
    a.hk_ctrl = true;
    a.hk_alt = true;
    a.hk_shift = true;
    a.hk_key = 65;
    a.rk_ctrl = true;
    a.rk_alt = true;
    a.rk_shift = true;
    a.rk_key = 66;
    a.uk_ctrl = true;
    a.uk_alt = true;
    a.uk_shift = true;
    a.uk_key = 67;
    a.cleanup_on = true;
    a.cleanup_days = 7;
    a.cleanup_replays = true;
    a.cleanup_cuts = true;
    a.cleanup_records = true;
    a.theme = 1;
    a.accent = 2;
    a.sounds = true;
    a.toasts = true;
    a.system_audio = true;
    a.audio_follows_video = true;
    a.mic_mode = MicMode::Always;
    a.mic_device = "pulse:a";
    a.ptt_key = 5;
    return a;
}

Settings record_b() {
    Settings b;
    b.monitor = 2;
    b.window_exe = "b.exe";
    b.codec = "h264_vaapi";
    b.quality = 30;
    b.fps = 60;
    b.height = 1080;
    b.cursor = false;
    b.buffer_secs = 300;
    b.out_dir = "/media/b";
    b.hk_ctrl = false;
    b.hk_alt = false;
    b.hk_shift = false;
    b.hk_key = 97;
    b.rk_ctrl = false;
    b.rk_alt = false;
    b.rk_shift = false;
    b.rk_key = 98;
    b.uk_ctrl = false;
    b.uk_alt = false;
    b.uk_shift = false;
    b.uk_key = 99;
    b.cleanup_on = false;
    // The largest 32-bit unsigned value, so the copy is also tried at the edge of the range.
    b.cleanup_days = 4294967295u;
    b.cleanup_replays = false;
    b.cleanup_cuts = false;
    b.cleanup_records = false;
    b.theme = 3;
    b.accent = 5;
    b.sounds = false;
    b.toasts = false;
    b.system_audio = false;
    b.audio_follows_video = false;
    b.mic_mode = MicMode::PushToTalk;
    b.mic_device = "pulse:b";
    b.ptt_key = 6;
    return b;
}

// The other tests rest on this one. If a field had the same value in both records, nothing could
// show which record a result took it from, and copying it would change nothing.
TEST(CaptureParams, FixtureCoversEveryFieldWithDifferentValues) {
    // Catches a field that was added to Settings but not to the table, which the loops would
    // otherwise pass over silently.
    ASSERT_EQ(all_fields().size(), kSettingsFieldCount);
    const Settings a = record_a();
    const Settings b = record_b();
    for (const auto& field : all_fields()) EXPECT_FALSE(field.same(a, b)) << field.name;
}

TEST(CaptureParams, ApplyTakesExactlyTheCaptureFieldsFromSource) {
    const Settings a = record_a();
    const Settings b = record_b();
    // The first record is the base and the second the source: fps must come out as 60 from B,
    // while theme must stay 1 from A.
    const Settings merged = apply_capture_fields(a, b);
    std::set<std::string> from_source;
    for (const auto& field : all_fields()) {
        const bool like_a = field.same(merged, a);
        const bool like_b = field.same(merged, b);
        // The records differ in every field, so a result cannot match both. Equal answers
        // therefore mean it matches neither, for example a value that was reset to its default.
        EXPECT_NE(like_a, like_b) << field.name << " is neither A's nor B's";
        if (like_b) from_source.insert(field.name);
    }
    // Comparing whole sets catches a capture field that was left behind as well as another field
    // that was carried over.
    EXPECT_EQ(from_source, kCaptureFields);
    EXPECT_EQ(capture_params(merged), capture_params(b));
}

// Changing one field of a record changes its capture parameters exactly when the
// field is a capture field.
TEST(CaptureParams, OnlyCaptureFieldsChangeTheParameters) {
    const Settings base = record_a();
    const Settings other = record_b();
    for (const auto& field : all_fields()) {
        // A new copy on each pass, so exactly one field differs from the base and any change in
        // the parameters is due to it.
        Settings changed = base;
        field.copy(changed, other);
        // Both sides are bools. Changing fps from 30 to 60 must alter the parameters, while
        // changing theme from 1 to 3 must not.
        EXPECT_EQ(capture_params(changed) != capture_params(base),
                  kCaptureFields.contains(field.name))
            << field.name;
    }
}

TEST(CaptureParams, TextsCompareByteForByte) {
    Settings a;
    a.window_exe = "Game.exe";
    Settings b = a;
    b.window_exe = "game.exe";
    // The two records differ only in the case of one letter, so folding case in the comparison
    // would make them equal.
    EXPECT_NE(capture_params(a), capture_params(b));
}

}  // namespace
}  // namespace kestrava
