/*
 * Exports clips both with the real FFmpeg and with scripts standing in for it, then inspects the
 * clip, its metadata, the error text and the files left in the month folder. A MediaFolder
 * supplies a fresh source for a run, and export_of calls export_clip directly, while the
 * three-track test goes through start_export_thread to watch progress and the running count as
 * well. Media checks rely on the numbered frames and steady tones of the fixture videos, which let
 * a time in the clip be traced back to a time in the source.
 */
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/encoders.h"
#include "export_fixture.h"
#include "gallery/meta.h"
#include "player/clip_export.h"
#include "player/export_state.h"
#include "support/scratch.h"
#include "video_support.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kStamp = "2025-03-12_14-05-33";

// A media folder whose Replays month folder holds the source.
struct MediaFolder {
    // Declared first because the paths below are built from it in declaration order; being
    // destroyed last, it also outlives them.
    test::ScratchDir scratch;
    fs::path media = scratch / "media";
    fs::path source = media / "Replays" / "2025-03" / fmt::format("replay_{}.mp4", kStamp);
    fs::path month = media / "Clips" / "2025-03";
    fs::path clip = month / fmt::format("clip_{}.mp4", kStamp);

    explicit MediaFolder(const fs::path& video = {}) {
        fs::create_directories(source.parent_path());
        // Placeholder bytes are enough when the failure comes before FFmpeg reads the source, or
        // when a script takes FFmpeg's place.
        if (video.empty()) {
            test::write_bytes(source, "not looked at");
        } else {
            fs::copy_file(video, source);
        }
    }
};

// Every file and folder under `root`, relative, sorted.
std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> names;
    // A missing folder gives the same empty list as an empty one, so a row can expect {} whether
    // or not the month folder was created.
    if (!fs::exists(root)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        names.push_back(fs::relative(entry.path(), root).string());
    // Directory iteration has no defined order, so the names are sorted to be comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Describes the fixture without measuring it: size and default length have to agree with what
// numbered_video produces.
ProbeInfo probe_of(test::FixtureSound sound, double duration = 20) {
    return {.duration = duration,
            .width = 640,
            .height = 360,
            .has_audio = sound != test::FixtureSound::None,
            .split_tracks = sound == test::FixtureSound::ThreeTracks};
}

ExportResult export_of(const fs::path& ffmpeg, const MediaFolder& m, const ProbeInfo& probe,
                       std::vector<EditRange> cuts = {}, std::vector<EditRange> mutes = {}) {
    return export_clip(ffmpeg, m.source, probe, cuts, mutes, 1.0f, 1.0f,
                       encoder_args("libx264", 23), std::make_shared<ExportProgress>());
}

TEST(ClipExportFfmpeg, ThreeTracks) {
    MediaFolder m(test::numbered_video(test::FixtureSound::ThreeTracks));
    Meta source_meta;
    source_meta.game = "Game";
    source_meta.title = "Source title";
    source_meta.star = true;
    ASSERT_TRUE(write_meta(m.source, source_meta));

    ExportJob job;
    auto receiver = job.result_sender.get_future();
    job.ffmpeg = test::ffmpeg_path();
    job.file = m.source;
    // These cuts keep 2.5–8 and 10–20 of the 20 seconds, so the clip lasts 5.5 + 10 = 15.5
    // seconds. The muted 12–14 lies in the second part and lands at 5.5 + (12 - 10) = 7.5 up to
    // 9.5 in the clip.
    job.cuts = {{0, 2.5}, {8, 10}};
    job.mutes = {{12, 14}};
    job.encoder_args = encoder_args("libx264", 23);
    job.probe = probe_of(test::FixtureSound::ThreeTracks);
    job.volume_game = 0.5f;
    // A second owner of the progress object, taken before the job is moved into the thread, so it
    // can be read during and after the export.
    auto progress = job.progress;
    ASSERT_EQ(running_exports.load(), 0u);
    start_export_thread(std::move(job));

    std::vector<float> seen;
    while (receiver.wait_for(5ms) != std::future_status::ready) seen.push_back(progress->get());
    const ExportResult result = receiver.get();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, m.clip);
    // The result may arrive before the thread has lowered its count, so the count gets its own
    // wait of up to 10 seconds.
    for (int i = 0; i < 1000 && running_exports.load() != 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(running_exports.load(), 0u);
    seen.push_back(progress->get());
    EXPECT_GE(seen.back(), 0.95f);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "progress went down";

    // The exact listing also proves that no .part or .fc file remains beside the clip.
    EXPECT_EQ(tree(m.media / "Clips"),
              (std::vector<std::string>{"2025-03", "2025-03/" + m.clip.filename().string()}));
    // The game passes to the clip, while the title and star set on the source do not.
    const Meta clip_meta = read_meta(m.clip);
    EXPECT_EQ(clip_meta.game, "Game");
    EXPECT_EQ(clip_meta.title, "");
    EXPECT_FALSE(clip_meta.star);

    const auto info = test::probe_json(m.clip);
    ASSERT_FALSE(info.is_discarded());
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 15.5, 0.05);
    const auto& streams = info["streams"];
    ASSERT_EQ(streams.size(), 4u);
    EXPECT_EQ(streams[0]["codec_name"], "h264");
    EXPECT_EQ(streams[0]["pix_fmt"], "yuv420p");
    const std::vector<int> channels{2, 2, 1};
    const std::vector<std::string> names{"Игра и голос", "Игра", "Голос"};
    for (std::size_t t = 0; t < 3; ++t) {
        const auto& s = streams[t + 1];
        EXPECT_EQ(s["codec_name"], "aac");
        EXPECT_EQ(s["channels"], channels[t]);
        EXPECT_EQ(s["tags"]["handler_name"], names[t]);
        EXPECT_EQ(s["disposition"]["default"], t == 0 ? 1 : 0);
        const double kbps = std::stod(s["bit_rate"].get<std::string>()) / 1000;
        // The third track is the mono voice and is expected at a lower bit rate than the two
        // stereo tracks.
        if (t == 2) {
            EXPECT_LT(kbps, 110);
        } else {
            EXPECT_GT(kbps, 140);
        }
    }

    const std::vector<int> frames = test::frame_numbers(m.clip);
    // Ensures that the indexes up to 165 below exist.
    ASSERT_GT(frames.size(), 166u);
    // At 30 fps the first kept part begins at frame 2.5 × 30 = 75 and holds 5.5 × 30 = 165 frames,
    // ending with 239. The next clip frame must be 300, the source frame at 10 seconds.
    EXPECT_EQ(frames[0], 75);
    EXPECT_EQ(frames[164], 239);
    EXPECT_EQ(frames[165], 300);
    for (int track = 0; track < 3; ++track) {
        // The window stays 25 ms inside the muted 7.5–9.5 at both ends, so sound spilling over an
        // edge through AAC coding does not count. The later window shows that the sound comes
        // back.
        EXPECT_LT(test::peak_dbfs(m.clip, track, 7.525, 9.475), -60) << "track " << track;
        EXPECT_GE(test::peak_dbfs(m.clip, track, 10, 11), -30) << "track " << track;
    }
}

TEST(ClipExportFfmpeg, NoAudioAndOneTrack) {
    {
        MediaFolder m(test::numbered_video(test::FixtureSound::None));
        const auto result = export_of(test::ffmpeg_path(), m, probe_of(test::FixtureSound::None),
                                      {{5, 15}}, {{1, 2}});
        ASSERT_TRUE(result) << result.error();
        const auto streams = test::probe_json(*result)["streams"];
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0]["codec_type"], "video");
        const std::vector<int> frames = test::frame_numbers(*result);
        // Cutting 5–15 leaves 10 seconds, or 300 frames: 0–149 and then 450–599. The mute range
        // must do no harm although there is no sound to mute.
        ASSERT_EQ(frames.size(), 300u);
        EXPECT_EQ(frames[149], 149);
        EXPECT_EQ(frames[150], 450);
    }
    {
        MediaFolder m(test::numbered_video(test::FixtureSound::OneTrack));
        const auto result = export_of(
            test::ffmpeg_path(), m, probe_of(test::FixtureSound::OneTrack), {}, {{2, 4}, {10, 12}});
        ASSERT_TRUE(result) << result.error();
        const auto streams = test::probe_json(*result)["streams"];
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[1]["codec_name"], "aac");
        EXPECT_EQ(streams[1]["channels"], 2);
        // Without cuts, clip times equal source times, so the mutes are looked for at 2–4 and
        // 10–12, again with a 25 ms margin.
        EXPECT_LT(test::peak_dbfs(*result, 0, 2.025, 3.975), -60);
        EXPECT_LT(test::peak_dbfs(*result, 0, 10.025, 11.975), -60);
        EXPECT_GE(test::peak_dbfs(*result, 0, 5, 9), -30);
    }
}

// What each failure says and which files it leaves. `prepare` sets the media folder
// up and names the FFmpeg to run.
struct FailureRow {
    const char* name;
    std::function<fs::path(const MediaFolder&)> prepare;
    std::string error;                     // the whole text, or its start when it ends in "…"
    std::vector<std::string> clips_after;  // the tree of Clips/2025-03
};

fs::path fake_ffmpeg(const MediaFolder& m, std::string_view body) {
    const fs::path script = m.scratch / "bin" / "ffmpeg";
    fs::create_directories(script.parent_path());
    test::write_script(script, fmt::format("#!/bin/sh\n{}\n", body));
    return script;
}

// Has to stay above kFailures, whose initialiser uses it: dynamic initialisation within a source
// file follows the order of definition.
const std::string kPart = fmt::format("clip_{}.mp4.part", kStamp);

const std::vector<FailureRow> kFailures = {
    {"ClipsIsAFile",
     [](const MediaFolder& m) {
         // A regular file where a folder is needed makes creating Clips/2025-03 fail with ENOTDIR,
         // error 20.
         test::write_bytes(m.media / "Clips", "");
         return test::ffmpeg_path();
     },
     "папка …/Clips/2025-03: Not a directory (os error 20)",
     {}},
    {"AllNamesTaken",
     [](const MediaFolder& m) {
         test::write_bytes(m.clip, "");
         // With the plain name taken above, suffixes _2 to _999 bring the total to 999 occupied
         // names, leaving the export no candidate.
         for (int n = 2; n <= 999; ++n)
             test::write_bytes(m.month / fmt::format("clip_{}_{}.mp4", kStamp, n), "");
         return test::ffmpeg_path();
     },
     "не удалось создать файл нарезки",
     {}},
    {"GraphNameTakenByAFolder",
     [](const MediaFolder& m) {
         // A folder sits where the graph file should go. The entry inside it keeps it from being
         // deleted as an empty folder, and both must survive, while the .part file must be gone
         // afterwards.
         fs::create_directories(m.month / (kPart + ".fc") / "inside");
         return test::ffmpeg_path();
     },
     "File exists (os error 17)",
     {kPart + ".fc", kPart + ".fc/inside"}},
    {"CannotBeExecuted",
     [](const MediaFolder& m) {
         test::write_bytes(m.scratch / "bin" / "ffmpeg", "plain bytes");
         return m.scratch / "bin" / "ffmpeg";
     },
     "Не удалось запустить …",
     {}},
    {"LastLineOfErrors",
     [](const MediaFolder& m) { return fake_ffmpeg(m, "printf 'a\\nboom\\n' >&2; exit 1"); },
     "boom",
     {}},
    {"InvalidUtf8Kept",
     [](const MediaFolder& m) { return fake_ffmpeg(m, "printf '\\377\\n' >&2; exit 1"); },
     "\xEF\xBF\xBD",
     {}},
    {"SilentFailure",
     [](const MediaFolder& m) { return fake_ffmpeg(m, "exit 1"); },
     "ошибка ffmpeg",
     {}},
    {"FinalNameTaken",
     [](const MediaFolder& m) {
         // `${last%.part}` strips the suffix, so the script creates the final name while the
         // export is still running. The rename then finds it taken, and the .part file has to be
         // kept along with the intruding clip.
         return fake_ffmpeg(m,
                            "for a; do last=$a; done\n"
                            "[ \"$1\" = -version ] && exit 0\n"
                            "echo clip > \"${last%.part}\"; exit 0");
     },
     "файл записан, но не переименован: …",
     {kPart, fmt::format("clip_{}.mp4", kStamp)}},
};

TEST(ClipExportFfmpeg, Failures) {
    for (const FailureRow& row : kFailures) {
        SCOPED_TRACE(row.name);
        MediaFolder m;
        const fs::path ffmpeg = row.prepare(m);
        // Taken after prepare, so it includes the files that prepare put there; the AllNamesTaken
        // row is compared with this listing.
        const std::vector<std::string> before_other = tree(m.month);
        const auto result =
            export_of(ffmpeg, m, probe_of(test::FixtureSound::ThreeTracks), {{0, 2}}, {{4, 5}});
        ASSERT_FALSE(result);
        std::string expected = row.error;
        if (expected.ends_with("…")) {
            // strlen counts the bytes of the UTF-8 ellipsis, which is what resize needs: three are
            // removed, not one.
            expected.resize(expected.size() - std::strlen("…"));
            EXPECT_TRUE(result.error().starts_with(expected)) << result.error();
        } else if (expected.starts_with("папка …")) {
            // Here the ellipsis stands in the middle of the text for the media path, which differs
            // from run to run and is filled in now.
            EXPECT_EQ(result.error(),
                      fmt::format("папка {}/Clips/2025-03: Not a directory (os error 20)",
                                  m.media.string()));
        } else {
            EXPECT_EQ(result.error(), expected);
        }
        if (std::string_view(row.name) != "AllNamesTaken") {
            std::vector<std::string> want = row.clips_after;
            // The rows list files in reading order, while tree returns them sorted.
            std::sort(want.begin(), want.end());
            EXPECT_EQ(tree(m.month), want);
        } else {
            EXPECT_EQ(tree(m.month), before_other);
        }
    }
}

// A newer FFmpeg (asked once per program for its version) gets the graph through
// "-/filter_complex"; every path it is given is absolute, even for a relative source.
TEST(ClipExportFfmpeg, NewerFfmpegAndAbsolutePaths) {
    MediaFolder m;
    const fs::path log = m.scratch / "log";
    // The script logs a line for a version query, and otherwise writes its arguments one per line.
    // It copies the graph file during the run because the export removes that file afterwards.
    const fs::path ffmpeg = fake_ffmpeg(
        m, fmt::format("if [ \"$1\" = -version ]; then\n"
                       "  echo run >> '{0}/version-runs'; echo 'ffmpeg version 7.0.2 Copyright'\n"
                       "  exit 0\nfi\n"
                       "for a; do echo \"$a\"; last=$a; done > '{0}/args'\n"
                       "cp \"$last.fc\" '{0}/graph'; echo clip > \"$last\"",
                       log.string()));
    // Must exist before the first run, since the script redirects its output into this folder.
    fs::create_directories(log);
    const fs::path relative = fs::relative(m.source, fs::current_path());
    ASSERT_TRUE(relative.is_relative());
    // The second round finds the first clip in place and has to pick the _2 name. The script
    // overwrites args and graph on an export, so the checks after the loop describe the second
    // round.
    for (int round = 0; round < 2; ++round) {
        const auto result =
            export_clip(ffmpeg, relative, probe_of(test::FixtureSound::OneTrack), {{0, 2}}, {},
                        1.0f, 1.0f, encoder_args("libx264", 23), nullptr);
        ASSERT_TRUE(result) << result.error();
        EXPECT_TRUE(result->is_absolute());
        EXPECT_EQ(fs::weakly_canonical(*result),
                  round == 0 ? m.clip : m.month / fmt::format("clip_{}_2.mp4", kStamp));
    }
    // A single line after two exports shows that the version answer was remembered.
    EXPECT_EQ(test::read_bytes(log / "version-runs"), "run\n");

    std::vector<std::string> args;
    std::istringstream lines(test::read_bytes(log / "args"));
    for (std::string line; std::getline(lines, line);) args.push_back(line);
    const auto after = [&](std::string_view option) {
        const auto it = std::find(args.begin(), args.end(), option);
        // An absent option, or one with nothing after it, gives an empty string, which is not an
        // absolute path and so fails the checks below.
        return it == args.end() || it + 1 == args.end() ? std::string() : *(it + 1);
    };
    const std::string part = (m.month / fmt::format("clip_{}_2.mp4.part", kStamp)).string();
    // The same files, each named by an absolute path (the source's ".." kept).
    const auto same_absolute = [](const std::string& given, const std::string& expected) {
        return fs::path(given).is_absolute() && fs::weakly_canonical(given) == fs::path(expected);
    };
    EXPECT_TRUE(same_absolute(after("-i"), m.source.string())) << after("-i");
    EXPECT_TRUE(same_absolute(after("-/filter_complex"), part + ".fc"))
        << after("-/filter_complex");
    EXPECT_EQ(std::find(args.begin(), args.end(), "-filter_complex_script"), args.end());
    EXPECT_TRUE(same_absolute(args.back(), part)) << args.back();
    // Cutting 0–2 keeps 2–20 of the source, yet the graph trims 0.000 to 18.000: its times count
    // from the start of the first kept part.
    EXPECT_EQ(test::read_bytes(log / "graph"),
              "[0:v]split=1[v0];[0:a:0]anull,asplit=1[a0_0];[v0]trim=start=0.000:end=18.000,"
              "setpts=PTS-STARTPTS[vv0];[a0_0]atrim=start=0.000:end=18.000,asetpts=PTS-STARTPTS["
              "aa0_0];[vv0][aa0_0]concat=n=1:v=1:a=1[v][o0]");
    EXPECT_EQ(tree(m.month), (std::vector<std::string>{fmt::format("clip_{}.mp4", kStamp),
                                                       fmt::format("clip_{}_2.mp4", kStamp)}));
}

// The 0.03 seconds left are shorter than one frame at 30 fps (about 0.033), and count as nothing.
// The refusal has to come before the Clips folder is created.
TEST(ClipExportFfmpeg, EverythingCutCreatesNothing) {
    MediaFolder m;
    const auto result =
        export_of(test::ffmpeg_path(), m, probe_of(test::FixtureSound::None), {{0, 19.97}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "вырезано всё видео");
    EXPECT_FALSE(fs::exists(m.media / "Clips"));
}

// A tmpfs of 300 KiB mounted over the Clips folder; unmounted when it goes.
class SmallDisk {
   public:
    explicit SmallDisk(const fs::path& at) : at_(at) {
        fs::create_directories(at);
        mounted_ = mount("tmpfs", at.c_str(), "tmpfs", 0, "size=300k") == 0;
        // Read straight after mount, before another call can change errno; it has meaning only
        // when mounting failed.
        error_ = errno;
    }
    ~SmallDisk() {
        // MNT_DETACH takes the mount out of the tree even while something still has a file open on
        // it.
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    int error() const { return error_; }

   private:
    fs::path at_;
    bool mounted_ = false;
    int error_ = 0;
};

TEST(ClipExportFfmpeg, DiskFull) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    for (bool filled : {false, true}) {
        SCOPED_TRACE(filled ? "disk filled before" : "disk fills during the run");
        MediaFolder m(test::numbered_video(test::FixtureSound::ThreeTracks));
        // Declared after the media folder and so destroyed before it: the tmpfs is unmounted
        // before the scratch folder goes.
        SmallDisk disk(m.media / "Clips");
        if (!disk.mounted())
            GTEST_SKIP() << "tmpfs cannot be mounted here: " << std::strerror(disk.error());
        // Made after mounting, because a folder created earlier would be hidden beneath the tmpfs.
        fs::create_directories(m.month);
        if (filled) {
            std::ofstream filler(m.media / "Clips" / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            // Flushing after every 4096-byte block makes a full disk show up in the loop condition
            // rather than later in the stream's buffer; 300 KiB has room for at most 75 blocks.
            while (filler.write(block.data(), block.size()) && filler.flush()) {
            }
        }
        const auto result =
            export_of(test::ffmpeg_path(), m, probe_of(test::FixtureSound::ThreeTracks));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "на диске не хватило места");
        EXPECT_EQ(tree(m.month), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace kestrava
