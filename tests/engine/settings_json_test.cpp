/*
 * Pins down the settings JSON in both directions: which texts deserialize_settings rejects or
 * accepts, and which bytes serialize_settings produces. Reader cases are kept in tables, where
 * damaged inputs must give an error and good ones are compared with a set of defaults plus the
 * listed changes. base_settings() supplies those defaults, and unusual_settings() moves the fields
 * away from them, so a field that reader or writer skips shows up as an inequality. Writer tests
 * compare the text itself or feed it back to the reader, and one test drives JsonObjectWriter
 * without any Settings.
 */
#include "engine/settings_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/json_fields.h"
#include "engine/settings.h"

namespace kestrava {
namespace {

// default_settings() picks a media folder that can differ between machines. A fixed out_dir keeps
// the golden text and the expected values the same everywhere.
Settings base_settings() {
    Settings s;
    s.out_dir = "/home/u/Видео/Kestrava";
    return s;
}

// Every field different from its default.
Settings unusual_settings() {
    // A new field needs a line here, in kUnusualArray at the same position and in the golden text,
    // or the round trips cannot tell whether it is carried over.
    Settings s;
    s.monitor = 2;
    s.window_exe = "game.exe";
    s.codec = "libx264";
    // 2^32 - 1, the largest value the 32-bit fields accept; one more is listed among the damaged
    // inputs.
    s.quality = 4294967295;
    s.fps = 144;
    s.height = 1080;
    s.cursor = false;
    s.buffer_secs = 30;
    s.out_dir = "/media/Видео";
    s.hk_ctrl = false;
    s.hk_alt = true;
    s.hk_shift = false;
    s.hk_key = 65;
    s.rk_ctrl = false;
    s.rk_alt = true;
    s.rk_shift = false;
    s.rk_key = 66;
    s.uk_ctrl = false;
    s.uk_alt = true;
    s.uk_shift = false;
    s.uk_key = 67;
    s.cleanup_on = true;
    s.cleanup_days = 4294967295;
    s.cleanup_replays = false;
    s.cleanup_cuts = true;
    s.cleanup_records = true;
    // 2^64 - 1, which neither a signed 64-bit integer nor a double can hold exactly, so a reader
    // going through either type would fail here.
    s.theme = 18446744073709551615ULL;
    s.accent = 3;
    s.sounds = false;
    s.toasts = false;
    s.system_audio = false;
    s.audio_follows_video = false;
    s.mic_mode = MicMode::PushToTalk;
    s.mic_device = "alsa_input.usb";
    s.ptt_key = 6;
    return s;
}

// The same record as unusual_settings() in the array form, written by hand.
constexpr std::string_view kUnusualArray =
    R"([2,"game.exe","libx264",4294967295,144,1080,false,30,"/media/Видео",)"
    R"(false,true,false,65,false,true,false,66,false,true,false,67,)"
    R"(true,4294967295,false,true,true,18446744073709551615,3,false,false,false,false,)"
    R"("PushToTalk","alsa_input.usb",6])";

// For example, deep_arrays(3) gives [[[]]], which is complete and valid JSON.
std::string deep_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// bytes is a std::string and not a C string because one input contains a NUL in the middle.
struct DamagedCase {
    const char* name;
    std::string bytes;
};

// Damage anywhere rejects the whole text, with no partly filled result. A value under an unknown
// key is thrown away, yet it still has to be valid JSON and valid UTF-8.
TEST(SettingsParser, DamagedInputsAreErrors) {
    // 35 good values and one more.
    std::string values36(kUnusualArray.substr(0, kUnusualArray.size() - 1));
    // The substr above removed the closing bracket, so this appends a 36th value and closes the
    // array again. The array form has 35 positions and extra values are not ignored.
    values36 += ",0]";
    const std::vector<DamagedCase> cases = {
        {"empty", ""},
        {"only whitespace", "  \n"},
        {"null", "null"},
        {"a number", "7"},
        {"a string", "\"x\""},
        {"object then text", "{} x"},
        {"two objects", "{}{}"},
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"NUL after the object", std::string("{}\0x", 4)},
        {"comment", "{} // x"},
        {"unterminated", "{"},
        {"trailing comma", R"({"fps":30,})"},
        {"duplicate field", R"({"fps":30,"fps":60})"},
        {"duplicate field, escaped", R"({"fps":30,"f\u0070s":60})"},
        {"quality -1", R"({"quality":-1})"},
        {"quality -0", R"({"quality":-0})"},
        {"quality 23.0", R"({"quality":23.0})"},
        {"quality 1e2", R"({"quality":1e2})"},
        {"quality as text", R"({"quality":"23"})"},
        {"quality null", R"({"quality":null})"},
        {"quality true", R"({"quality":true})"},
        {"fps past u32", R"({"fps":4294967296})"},
        {"theme past u64", R"({"theme":18446744073709551616})"},
        {"theme negative", R"({"theme":-7})"},
        {"cursor 1", R"({"cursor":1})"},
        {"cursor as text", R"({"cursor":"true"})"},
        {"codec null", R"({"codec":null})"},
        {"codec a number", R"({"codec":5})"},
        {"window_exe an array", R"({"window_exe":["a"]})"},
        {"monitor an object", R"({"monitor":{}})"},
        {"mic_mode lower case", R"({"mic_mode":"always"})"},
        {"mic_mode object with 1", R"({"mic_mode":{"Always":1}})"},
        {"mic_mode object with two", R"({"mic_mode":{"Always":null,"Off":null}})"},
        {"mic_mode empty object", R"({"mic_mode":{}})"},
        {"mic_mode object unknown name", R"({"mic_mode":{"Loud":null}})"},
        {"mic_mode object nested", R"({"mic_mode":{"Always":{}}})"},
        {"mic_mode null", R"({"mic_mode":null})"},
        {"mic_mode number", R"({"mic_mode":1})"},
        {"invalid UTF-8 in a value", "{\"window_exe\":\"a\xFF\"}"},
        {"invalid UTF-8 in an unknown key", "{\"x\xC0\xAF\":1}"},
        {"invalid UTF-8 under an unknown key", "{\"x\":[\"\xED\xA0\x80\"]}"},
        {"raw line feed in a string", "{\"codec\":\"a\nb\"}"},
        {"raw tab in a string", "{\"codec\":\"a\tb\"}"},
        {"lone surrogate", R"({"codec":"\ud800"})"},
        {"36 array values", values36},
        {"array value of the wrong type", R"([1,2])"},
        {"unterminated deep nesting", "{\"deep\":" + std::string(100000, '[')},
        {"broken value under an unknown key", R"({"x":[1,]})"},
    };
    const Settings defaults = base_settings();
    for (const auto& c : cases) {
        // Only the failure is checked, not the wording of the error, so messages can change
        // without touching this table.
        EXPECT_FALSE(deserialize_settings(c.bytes, defaults).has_value()) << c.name;
    }
}

// expect edits a copy of the defaults, so a case names just the fields its input changes and an
// empty function means that nothing changes.
struct ReadCase {
    const char* name;
    std::string bytes;
    std::function<void(Settings&)> expect;  // applied to the defaults
};

TEST(SettingsParser, ReadInputs) {
    std::string values35 = std::string(kUnusualArray);
    const std::vector<ReadCase> cases = {
        {"empty object", "{}", [](Settings&) {}},
        {"empty array", "[]", [](Settings&) {}},
        {"surrounding whitespace", " \t\r\n{}\r\n ", [](Settings&) {}},
        {"one key", R"({"fps":30})", [](Settings& s) { s.fps = 30; }},
        {"escaped key", R"({"f\u0070s":30})", [](Settings& s) { s.fps = 30; }},
        {"key case matters", R"({"FPS":"x","Fps":[]})", [](Settings&) {}},
        {"unknown keys, nested and repeated",
         R"({"zz":{"a":[1,{"b":null}],"fps":1},"fps":30,"zz":[-1,-0,2.5,1e300,18446744073709551616,"s",true],)"
         R"("zz":null,"codec":"libx264","mic_mode2":{"Always":1}})",
         [](Settings& s) {
             // The fps of 1 sits inside zz, so it neither sets the field nor counts as a duplicate
             // of the outer one.
             s.fps = 30;
             s.codec = "libx264";
         }},
        {"theme 7", R"({"theme":7})", [](Settings& s) { s.theme = 7; }},
        {"largest numbers", R"({"fps":4294967295,"accent":18446744073709551615})",
         [](Settings& s) {
             s.fps = 4294967295;
             s.accent = 18446744073709551615ULL;
         }},
        {"mic_mode object", R"({"mic_mode":{"Always":null}})",
         [](Settings& s) { s.mic_mode = MicMode::Always; }},
        {"mic_mode text", R"({"mic_mode":"PushToTalk"})",
         [](Settings& s) { s.mic_mode = MicMode::PushToTalk; }},
        {"mic_mode in array form",
         R"([0,"","c",0,0,0,true,0,"",)"
         R"(true,true,true,0,true,true,true,0,true,true,true,0,)"
         R"(true,0,true,true,true,0,0,true,true,true,true,)"
         R"({"Always":null}])",
         [](Settings& s) {
             // The array fills the first 33 of 35 positions, and its ninth value empties out_dir,
             // so the expectation starts from Settings{} and not from the passed defaults. Fields
             // whose array value equals the built-in default, such as height and cursor, need no
             // line below. The last two, mic_device and ptt_key, are absent and keep their
             // defaults.
             s = Settings{};
             s.codec = "c";
             s.quality = s.fps = s.buffer_secs = 0;
             s.hk_key = s.rk_key = s.uk_key = s.cleanup_days = 0;
             s.hk_alt = s.rk_alt = s.uk_alt = true;
             s.cleanup_on = s.cleanup_cuts = s.cleanup_records = true;
             s.mic_mode = MicMode::Always;
         }},
        {"35 array values", values35, [](Settings& s) { s = unusual_settings(); }},
        {"three array values", R"([1,"x.exe","libx264"])",
         [](Settings& s) {
             // Values are assigned by position from the front, so the 32 fields after codec keep
             // their defaults.
             s.monitor = 1;
             s.window_exe = "x.exe";
             s.codec = "libx264";
         }},
        {"escapes in a value", R"({"window_exe":"a\"b\\c\/d\n\u0001\u00e9\ud83d\ude00"})",
         [](Settings& s) { s.window_exe = "a\"b\\c/d\n\x01\xC3\xA9\xF0\x9F\x98\x80"; }},
        {"100,000-deep arrays under an unknown key",
         "{\"deep\":" + deep_arrays(100000) + ",\"fps\":30}", [](Settings& s) { s.fps = 30; }},
        {"100,000-deep objects under an unknown key",
         [] {
             // Builds 100,000 nested objects around a single 1. The fps after them shows that the
             // reader comes back to the outermost object at the right place, and a reader that
             // recursed once per level would risk running out of stack.
             std::string text = "{\"deep\":";
             for (int i = 0; i < 100000; ++i) text += "{\"a\":";
             text += "1" + std::string(100000, '}') + ",\"fps\":30}";
             return text;
         }(),
         [](Settings& s) { s.fps = 30; }},
    };
    for (const auto& c : cases) {
        // The expectation and the call below start from the same defaults, so fields absent from
        // the input compare equal.
        Settings expected = base_settings();
        c.expect(expected);
        const auto got = deserialize_settings(c.bytes, base_settings());
        // Must stop the test on failure, because the next line dereferences got.
        ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
        EXPECT_EQ(*got, expected) << c.name;
    }
}

// The array was written by hand, so a mistake shared by writer and reader, such as two swapped
// fields, cannot cancel itself out as it could in a pure round trip.
TEST(SettingsParser, ArrayFormEqualsObjectForm) {
    const auto from_array = deserialize_settings(kUnusualArray, base_settings());
    // No defaults are passed here, which makes no difference: the writer emits every field, so
    // nothing is left to fill in.
    const auto from_object = deserialize_settings(serialize_settings(unusual_settings()));
    ASSERT_TRUE(from_array.has_value()) << from_array.error();
    ASSERT_TRUE(from_object.has_value()) << from_object.error();
    EXPECT_EQ(*from_array, unusual_settings());
    EXPECT_EQ(*from_object, unusual_settings());
}

TEST(SettingsParser, AbsentFieldsTakeTheDefaults) {
    // Without a second argument the missing fields come from default_settings(), including the
    // out_dir it works out for itself.
    const auto got = deserialize_settings(R"({"fps":30})");
    ASSERT_TRUE(got.has_value()) << got.error();
    Settings expected = default_settings();
    expected.fps = 30;
    EXPECT_EQ(*got, expected);
}

TEST(SettingsWriter, DefaultsGoldenBytes) {
    // Fixes the key order, the two-space indent, the space after the colon, the unescaped Cyrillic
    // and the absence of a final line feed. The keys come in the same order as the positions of
    // the array form, so moving a field affects both.
    const std::string golden =
        "{\n"
        "  \"monitor\": 0,\n"
        "  \"window_exe\": \"\",\n"
        "  \"codec\": \"h264_nvenc\",\n"
        "  \"quality\": 23,\n"
        "  \"fps\": 60,\n"
        "  \"height\": 0,\n"
        "  \"cursor\": true,\n"
        "  \"buffer_secs\": 120,\n"
        "  \"out_dir\": \"/home/u/Видео/Kestrava\",\n"
        "  \"hk_ctrl\": true,\n"
        "  \"hk_alt\": false,\n"
        "  \"hk_shift\": true,\n"
        "  \"hk_key\": 121,\n"
        "  \"rk_ctrl\": true,\n"
        "  \"rk_alt\": false,\n"
        "  \"rk_shift\": true,\n"
        "  \"rk_key\": 120,\n"
        "  \"uk_ctrl\": true,\n"
        "  \"uk_alt\": false,\n"
        "  \"uk_shift\": true,\n"
        "  \"uk_key\": 122,\n"
        "  \"cleanup_on\": false,\n"
        "  \"cleanup_days\": 30,\n"
        "  \"cleanup_replays\": true,\n"
        "  \"cleanup_cuts\": false,\n"
        "  \"cleanup_records\": false,\n"
        "  \"theme\": 0,\n"
        "  \"accent\": 0,\n"
        "  \"sounds\": true,\n"
        "  \"toasts\": true,\n"
        "  \"system_audio\": true,\n"
        "  \"audio_follows_video\": true,\n"
        "  \"mic_mode\": \"Off\",\n"
        "  \"mic_device\": \"\",\n"
        "  \"ptt_key\": 5\n"
        "}";
    EXPECT_EQ(serialize_settings(base_settings()), golden);
}

TEST(SettingsWriter, LargestNumbersAndMicModes) {
    Settings s = base_settings();
    s.cleanup_days = 4294967295;
    s.theme = 18446744073709551615ULL;
    s.mic_mode = MicMode::PushToTalk;
    const std::string text = serialize_settings(s);
    // The line feed before the key and the comma after the number are part of the search, so a
    // truncated or longer number would not match.
    EXPECT_NE(text.find("\n  \"cleanup_days\": 4294967295,\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"theme\": 18446744073709551615,\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"mic_mode\": \"PushToTalk\",\n"), std::string::npos);
    s.mic_mode = MicMode::Always;
    EXPECT_NE(serialize_settings(s).find("\n  \"mic_mode\": \"Always\",\n"), std::string::npos);
}

TEST(SettingsWriter, TextsRoundTrip) {
    Settings s = base_settings();
    // Mixes characters that must be escaped (quote, backslash, line feed, 0x01) with some that
    // must not be: 0x7F, the slash and Cyrillic letters.
    s.window_exe = "q\"b\\s\nl\x01u\x7F/ Игра";
    s.codec = "\b\t\f\r\x1F";
    const std::string text = serialize_settings(s);
    // The expected text is in three pieces because a raw string would take \x7F as four
    // characters; the middle piece is an ordinary literal that yields the single byte.
    EXPECT_NE(text.find(R"("window_exe": "q\"b\\s\nl\u0001u)"
                        "\x7F"
                        R"(/ Игра",)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("codec": "\b\t\f\r\u001f",)"), std::string::npos) << text;
    const auto back = deserialize_settings(text, base_settings());
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, s);

    const Settings unusual = unusual_settings();
    const auto unusual_back = deserialize_settings(serialize_settings(unusual), base_settings());
    ASSERT_TRUE(unusual_back.has_value()) << unusual_back.error();
    EXPECT_EQ(*unusual_back, unusual);
}

TEST(SettingsWriter, InvalidUtf8BecomesReplacementCharacter) {
    Settings s = base_settings();
    // FF can never occur in UTF-8 and C3 lacks its second byte, so each becomes one U+FFFD and the
    // x after them survives. ED must not be followed by A0, so that sequence is replaced byte by
    // byte and gives three. The result is valid UTF-8, which the reader insists on, but the
    // original bytes are lost.
    s.out_dir = "/home/\xFF\xC3x/\xED\xA0\x80";
    s.mic_device = std::string("a\0b", 3);
    const std::string text = serialize_settings(s);
    const auto back = deserialize_settings(text, base_settings());
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->out_dir, "/home/\uFFFD\uFFFDx/\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(back->mic_device, std::string("a\0b", 3));
    EXPECT_NE(text.find(R"("mic_device": "a\u0000b",)"), std::string::npos);
}

TEST(JsonObjectWriter, NestedAndEmptyObjects) {
    std::string out;
    // The writer appends to out, which therefore has to outlive it.
    JsonObjectWriter w(out);
    w.open_object();
    json_field_str(w, "a", "x");
    // begin_member writes the key and leaves the value to the caller, here a nested object. Calls
    // to open_object and close_object must pair up, since the depth decides the indent.
    w.begin_member("inner");
    w.open_object();
    json_field_bool(w, "b", false);
    json_field_u64(w, "c", 0);
    w.close_object();
    w.begin_member("empty");
    w.open_object();
    // Closing an object without members gives {} on one line, and the commas and line breaks
    // around it still come out right.
    w.close_object();
    w.close_object();
    EXPECT_EQ(out,
              "{\n"
              "  \"a\": \"x\",\n"
              "  \"inner\": {\n"
              "    \"b\": false,\n"
              "    \"c\": 0\n"
              "  },\n"
              "  \"empty\": {}\n"
              "}");

    std::string empty;
    JsonObjectWriter e(empty);
    e.open_object();
    e.close_object();
    EXPECT_EQ(empty, "{}");
}

TEST(DefaultSettings, MediaFolderIsAbsolute) {
    const Settings s = default_settings();
    EXPECT_TRUE(s.out_dir.starts_with('/')) << s.out_dir;
    EXPECT_TRUE(s.out_dir.ends_with("/Kestrava")) << s.out_dir;
    // With the folder cleared the rest must equal Settings{}, so out_dir is the one field that
    // default_settings() computes.
    Settings rest = s;
    rest.out_dir.clear();
    EXPECT_EQ(rest, Settings{});
}

}  // namespace
}  // namespace kestrava
