/*
 * Checks what new_engine sets up from its options: the settings read from the config file, the
 * ffmpeg it finds, the notification switches and an idle starting state. The tests write a config
 * and small executables into a scratch folder, create the engine and inspect its fields. A
 * NotifyCapture is set up before the engine, so tones and toasts raised during creation are
 * recorded.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/engine.h"
#include "engine/engine_queries.h"
#include "engine/engine_status.h"
#include "support/notify_capture.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot be used in a
// function that returns a path.
fs::path make_executable(const fs::path& path) {
    test::write_bytes(path, "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    return path;
}

TEST(NewEngine, ReadsTheConfigAndSetsTheSwitches) {
    test::ScratchDir scratch;
    const fs::path config = scratch / "data" / "config.json";
    // The two switches are set to false so that the checks below show values taken from the file.
    test::write_bytes(config, R"({"sounds":false,"toasts":false,"fps":24,"buffer_secs":30})");
    const fs::path ffmpeg = make_executable(scratch / "bin" / "ffmpeg");
    test::NotifyCapture capture;

    EngineOptions options;
    options.config_path = config;
    options.exe_dir = scratch / "bin";
    auto engine = new_engine(options);

    EXPECT_EQ(engine->config_path, config);
    // No search path is given, so this one can only come from exe_dir.
    EXPECT_EQ(engine->ffmpeg, ffmpeg);
    const Settings settings = engine->settings.get();
    EXPECT_EQ(settings.fps, 24u);
    EXPECT_EQ(settings.buffer_secs, 30u);
    // The switches are not members of the engine but global values, which creating the engine has
    // to update from the settings.
    EXPECT_FALSE(sounds_enabled.load());
    EXPECT_FALSE(toasts_enabled.load());
    EXPECT_FALSE(engine->settings_busy.load());
    EXPECT_TRUE(capture.events().empty());

    // Nothing runs yet.
    EXPECT_EQ(status(*engine), "");
    EXPECT_TRUE(monitors(*engine).empty());
    EXPECT_EQ(running_settings(*engine), std::nullopt);
    EXPECT_FALSE(stopped_buffer_saveable(*engine));
    EXPECT_FALSE(is_busy(*engine));
    // Stops here on null, since the next line reads through the pointer.
    ASSERT_NE(engine->ptt_down, nullptr);
    EXPECT_FALSE(engine->ptt_down->load());
    EXPECT_FALSE(engine->encoders.get().has_value());
}

TEST(NewEngine, FindsFfmpegBesideOrOnPath) {
    test::ScratchDir scratch;
    const fs::path beside = make_executable(scratch / "app" / "ffmpeg");
    const fs::path on_path = make_executable(scratch / "tools" / "ffmpeg");
    fs::create_directories(scratch / "empty");
    // The double colon leaves an empty piece in the middle, which the search must pass over to
    // reach "tools".
    const std::string path_env = "/nonexistent::" + (scratch / "tools").string();
    const struct {
        const char* name;
        fs::path exe_dir;
        std::string path_env;
        std::optional<fs::path> found;
    } cases[] = {
        {"beside wins", scratch / "app", path_env, beside},
        {"on PATH", scratch / "empty", path_env, on_path},
        {"nowhere", scratch / "empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        test::NotifyCapture capture;
        EngineOptions options;
        options.config_path = scratch / "missing" / "config.json";
        options.exe_dir = c.exe_dir;
        options.path_env = c.path_env;
        auto engine = new_engine(options);
        EXPECT_EQ(engine->ffmpeg, c.found) << c.name;
        // A missing config is no error: the engine starts with the defaults and, as checked below,
        // says nothing.
        EXPECT_EQ(engine->settings.get(), default_settings()) << c.name;
        EXPECT_TRUE(capture.events().empty()) << c.name << ": a missing config is silent";
    }
}

TEST(NewEngine, DamagedConfigIsSetAsideAndAnnounced) {
    test::ScratchDir scratch;
    const fs::path config = scratch / "config.json";
    // An opening brace alone is not valid JSON, so reading it has to fail.
    test::write_bytes(config, "{");
    test::NotifyCapture capture;
    EngineOptions options;
    options.config_path = config;
    auto engine = new_engine(options);
    EXPECT_FALSE(engine->settings_busy.load());
    // The damaged bytes are kept under another name, so the user's file is not lost when settings
    // are saved again.
    EXPECT_EQ(test::read_bytes(scratch / "config.bad.json"), "{");
    EXPECT_EQ(capture.tones(), std::vector<bool>{false});
    // Exactly one toast, and a stop if there is none, because the next line reads the first
    // element.
    ASSERT_EQ(capture.toasts().size(), 1u);
    EXPECT_EQ(capture.toasts()[0].kind, ToastKind::Warning);
}

}  // namespace
}  // namespace kestrava
