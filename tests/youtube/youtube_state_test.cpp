/*
 * Exercises the state behind the YouTube features from loading to exit: reading the saved account,
 * the video list and the cloud index, then pumping results of sign-ins and uploads into them. Each
 * test builds its own folder, keys and clock, loads a state from it and checks both the memory and
 * the bytes on disk. Part of the data is process-wide, so the fixture resets the index, its path,
 * the unsaved flag and the current account before a load. A recurring rule is that a file which
 * could not be understood is either set aside or left alone, never overwritten.
 */
#include "youtube/youtube_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/scratch.h"
#include "youtube/cloud_index.h"
#include "youtube/process_wide.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_bytes;
using test::ScratchDir;
using test::write_bytes;

// A data folder, a key folder and a clock of the test's own.
struct Home {
    // Members are initialised in the order they are declared, and each path is built from the ones
    // above it, so this order must be kept.
    ScratchDir dir;
    fs::path data = dir / "data";
    fs::path dat = data / "youtube.dat";
    fs::path list = data / "youtube_videos.json";
    fs::path cloud = data / "youtube_cloud.json";
    // Time moves only when a test changes this value, so delays are tested without sleeping.
    std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::time_point{} + 1000s;
    YouTubeService service;

    Home() {
        fs::create_directories(data);
        write_bytes(dir / "machine-id", "00112233445566778899aabbccddeeff\n");
        // Keys are kept in the scratch folder and the machine id comes from the file just written,
        // so the account files in these tests do not depend on the real machine.
        service.protect_place = {dir / "keys", {dir / "machine-id"}};
        // The lambda holds a pointer to this object, so a Home must not be copied or moved once
        // built; the tests keep it as a local variable.
        service.now = [this] { return clock; };
        // Each load starts from an empty process-wide index, as a fresh program does.
        cloud_index.lock()->clear();
        cloud_index_path.set(std::nullopt);
        uploaded_unsaved.store(false);
        current_account.set(std::nullopt);
    }
    // Only the account file's path is passed in; the list and the cloud index are found beside it.
    YouTubeState load() { return YouTubeState::load(dat, service); }
};

// The fields are filled by position: the fifth is the privacy, and the channel's title and its id
// are separate values, which the matching tests below rely on.
Account account_of(std::string channel, std::string channel_id) {
    return {"c", "s", "r", std::move(channel), "unlisted", "", std::move(channel_id)};
}

UploadJob job_in(const fs::path& path, UploadPhase phase) {
    UploadJob job;
    job.path = path;
    // The phase sits behind a shared pointer, so copies of a job see the same progress and can be
    // recognised by that pointer.
    job.state->set({phase, phase == UploadPhase::Done ? "https://youtu.be/v" : ""});
    return job;
}

TEST(YouTubeLoad, NothingOnDiskIsNotConnectedAndQuiet) {
    Home home;
    const YouTubeState state = home.load();
    EXPECT_FALSE(state.account);
    EXPECT_FALSE(current_account.get());
    EXPECT_EQ(state.list_problem, "");
    EXPECT_EQ(state.error_text, "");
    EXPECT_FALSE(state.list_damaged);
    EXPECT_EQ(state.videos_path, home.list);
    EXPECT_EQ(state.privacy_when_disconnected, "unlisted");
    EXPECT_TRUE(state.uploaded->lock()->empty());
    // With nothing to merge, loading creates no index file, yet the path is still set so that a
    // later save has somewhere to go.
    EXPECT_FALSE(fs::exists(home.cloud));
    EXPECT_EQ(cloud_index_path.get(), home.cloud);
}

TEST(YouTubeLoad, ListTable) {
    std::string deep = "{\"/a\": {\"id\": \"x\", \"n\": ";
    // The outer object and the entry are two levels, so 126 arrays bring the nesting to 128, the
    // deepest that is accepted. One more bracket makes 129.
    for (int i = 0; i < 126; ++i) deep += "[";
    const std::string depth128 = deep + std::string(126, ']') + "}}";
    const std::string depth129 = deep + "[" + std::string(127, ']') + "}}";
    const VideoMap one{{"/v/a.mp4", {"abc", "UC1", true}}};
    // Read means the file stays in place without complaint, Moved that it was renamed aside, and
    // Damaged that it could not be read at all, which blocks saving.
    enum class Outcome { Read, Moved, Damaged };
    // A file of 0 bytes counts as an empty list, but one holding only blanks is broken JSON. For a
    // repeated path the last entry wins as a whole, so "old" gives way to "abc".
    const struct {
        const char* name;
        std::string bytes;
        Outcome outcome;
        VideoMap videos;
    } cases[] = {
        {"0 bytes", "", Outcome::Read, {}},
        {"only blanks", " \n\t\r ", Outcome::Moved, {}},
        {"a byte-order mark", "\xEF\xBB\xBF{}", Outcome::Moved, {}},
        {"an entry without id", R"({"/v/a.mp4": {"tagged": true}})", Outcome::Moved, {}},
        {"an extra member",
         R"({"/v/a.mp4": {"x": [1, {"y": null}], "id": "abc", "tagged": true,)"
         R"( "channel": "UC1"}})",
         Outcome::Read, one},
        {"the same path twice", R"({"/v/a.mp4": {"id": "old"}, "/v/a.mp4": ["abc", true, "UC1"]})",
         Outcome::Read, one},
        {"the array forms",
         R"({"/v/a.mp4": ["abc", true, "UC1"], "/v/b.mp4": ["x"]})",
         Outcome::Read,
         {{"/v/a.mp4", {"abc", "UC1", true}}, {"/v/b.mp4", {"x", "", false}}}},
        {"an array of four", R"({"/v/a.mp4": ["abc", true, "UC1", 1]})", Outcome::Moved, {}},
        {"depth 128", depth128, Outcome::Read, {{"/a", {"x", "", false}}}},
        {"depth 129", depth129, Outcome::Moved, {}},
        {"text after the object", "{} {}", Outcome::Moved, {}},
        {"a folder in its place", "", Outcome::Damaged, {}},
    };
    for (const auto& c : cases) {
        // A fresh Home for each case keeps a file set aside by one case from changing the name
        // chosen in the next.
        Home home;
        if (c.outcome == Outcome::Damaged) {
            // A folder can be found but not read as a file, which forces a read error instead of a
            // parse error.
            fs::create_directories(home.list);
        } else {
            write_bytes(home.list, c.bytes);
        }
        YouTubeState state = home.load();
        EXPECT_EQ(*state.uploaded->lock(), c.videos) << c.name;
        const fs::path aside = home.data / "youtube_videos.bad.json";
        switch (c.outcome) {
            case Outcome::Read:
                EXPECT_EQ(state.list_problem, "") << c.name;
                EXPECT_FALSE(state.list_damaged) << c.name;
                // Loading alone does not rewrite the file, even where it holds members the program
                // ignores.
                EXPECT_EQ(read_bytes(home.list), c.bytes) << c.name;
                break;
            case Outcome::Moved:
                EXPECT_TRUE(
                    state.list_problem.starts_with("Список загруженных роликов повреждён ("))
                    << c.name << ": " << state.list_problem;
                EXPECT_TRUE(state.list_problem.ends_with("), он отложен в " + aside.string()))
                    << c.name << ": " << state.list_problem;
                EXPECT_FALSE(state.list_damaged) << c.name;
                EXPECT_EQ(read_bytes(aside), c.bytes) << c.name;
                EXPECT_FALSE(fs::exists(home.list)) << c.name;
                break;
            case Outcome::Damaged:
                EXPECT_TRUE(
                    state.list_problem.starts_with("Не удалось прочитать список загруженных "
                                                   "роликов (Is a directory (os error 21)"))
                    << c.name << ": " << state.list_problem;
                EXPECT_TRUE(state.list_damaged) << c.name;
                break;
        }
        // The next save writes what the program holds: extra members are gone, and a
        // damaged list is never written.
        state.save_uploaded();
        if (c.outcome != Outcome::Damaged) {
            // After a Moved case this is a new file at the original path, holding an empty list;
            // the damaged bytes remain in the file set aside.
            EXPECT_EQ(deserialize_uploaded_videos(read_bytes(home.list)), c.videos) << c.name;
            EXPECT_EQ(read_bytes(home.list), serialize_uploaded_videos(c.videos)) << c.name;
        } else {
            EXPECT_TRUE(fs::is_directory(home.list)) << c.name;
        }
    }
}

TEST(YouTubeLoad, AnEarlierSetAsideListIsKept) {
    Home home;
    write_bytes(home.data / "youtube_videos.bad.json", "earlier");
    write_bytes(home.list, "later");
    const YouTubeState state = home.load();
    // The first free name is taken, with numbering that starts at 2, so the earlier file is not
    // replaced.
    const fs::path second = home.data / "youtube_videos.2.bad.json";
    EXPECT_EQ(read_bytes(home.data / "youtube_videos.bad.json"), "earlier");
    EXPECT_EQ(read_bytes(second), "later");
    EXPECT_TRUE(state.list_problem.ends_with("он отложен в " + second.string()))
        << state.list_problem;
    EXPECT_FALSE(state.list_damaged);
}

TEST(YouTubeLoad, AllSetAsideNamesTakenKeepsTheListDamaged) {
    Home home;
    write_bytes(home.data / "youtube_videos.bad.json", "1");
    // Together with the unnumbered name this takes 99 names, which is where the search ends.
    for (int n = 2; n <= 99; ++n) {
        write_bytes(home.data / ("youtube_videos." + std::to_string(n) + ".bad.json"), "n");
    }
    write_bytes(home.list, "damaged");
    YouTubeState state = home.load();
    EXPECT_TRUE(state.list_damaged);
    EXPECT_TRUE(state.list_problem.starts_with("Список загруженных роликов повреждён ("));
    EXPECT_TRUE(state.list_problem.ends_with("): до перезапуска программы он не меняется"))
        << state.list_problem;
    const auto published = published_uploaded();
    // A damaged list must not be the published one, or the flush at exit could write over the
    // file.
    EXPECT_TRUE(!published || published->list != state.uploaded);

    state.uploaded->lock()->emplace("/v/a.mp4", Video{"abc", "", false});
    state.save_uploaded();
    // The save is marked as owed and the clock moved well past the retry delay, so the damaged
    // flag is what must keep pump from writing.
    uploaded_unsaved.store(true);
    home.clock += 60s;
    state.pump();
    // The flush works on whatever list is published, so it is run here only when there is none;
    // otherwise it would act on another state's list.
    if (!published) flush_uploaded_videos_at_exit();
    EXPECT_EQ(read_bytes(home.list), "damaged");
    EXPECT_FALSE(fs::exists(home.data / "youtube_videos.tmp"));
}

TEST(YouTubeLoad, TheFirstLoadPublishesTheListAndTheExitFlushWritesIt) {
    Home home;
    write_bytes(home.list, "");
    YouTubeState state = home.load();
    const auto published = published_uploaded();
    ASSERT_TRUE(published);
    // The flush below writes the published list, so the test means something only if that list is
    // this state's own.
    ASSERT_EQ(published->list, state.uploaded);
    EXPECT_EQ(published->path, home.list);
    ASSERT_TRUE(published_youtube_service());

    state.uploaded->lock()->emplace("/v/a.mp4", Video{"abc", "UC1", true});
    flush_uploaded_videos_at_exit();
    // The list has changed in memory, but the flush goes by the unsaved flag and not by a
    // comparison with the file.
    EXPECT_EQ(read_bytes(home.list), "") << "no save owed, nothing written";
    uploaded_unsaved.store(true);
    flush_uploaded_videos_at_exit();
    EXPECT_FALSE(uploaded_unsaved.load());
    EXPECT_EQ(read_bytes(home.list), serialize_uploaded_videos(*state.uploaded->lock()));
}

TEST(YouTubeLoad, MissingCloudFileIsMergedFromTheListAndWritten) {
    Home home;
    write_bytes(home.list,
                R"({"/v/a.mp4": {"id": "abc", "channel": "UC1"},)"
                R"( "/v/b.mp4": {"id": "def"}, "/v/c.mp4": {"id": "abc", "channel": "X"}})");
    const YouTubeState state = home.load();
    // The id "abc" appears twice with different channels, and the first one, UC1, is kept. A video
    // without a channel still enters the index, with an empty text.
    const CloudMap expected{{"abc", "UC1"}, {"def", ""}};
    EXPECT_EQ(*cloud_index.lock(), expected);
    EXPECT_EQ(read_bytes(home.cloud), serialize_cloud_index(expected));
    EXPECT_FALSE(fs::exists(home.data / "youtube_cloud.tmp"));
}

TEST(YouTubeLoad, CloudFileEntriesWinAndGainTheListsIds) {
    Home home;
    write_bytes(home.list, R"({"/v/a.mp4": {"id": "abc", "channel": "UC1"}})");
    write_bytes(home.cloud, R"({"abc": "UC9", "gone": "UC1"})");
    const YouTubeState state = home.load();
    EXPECT_EQ(*cloud_index.lock(), (CloudMap{{"abc", "UC9"}, {"gone", "UC1"}}));
    // The merge found no new id, so the file was not rewritten: it keeps its one-line form, where
    // a save would have indented it.
    EXPECT_EQ(read_bytes(home.cloud), R"({"abc": "UC9", "gone": "UC1"})") << "nothing added";
}

TEST(YouTubeLoad, EmptyOrDamagedCloudFileIsNeverWritten) {
    // An empty index file is treated like a broken one, unlike an empty video list.
    for (const char* bytes : {"", "{\"a\": 1}", "{"}) {
        Home home;
        write_bytes(home.list, R"({"/v/a.mp4": {"id": "abc", "channel": "UC1"}})");
        write_bytes(home.cloud, bytes);
        const YouTubeState state = home.load();
        EXPECT_EQ(*cloud_index.lock(), (CloudMap{{"abc", "UC1"}})) << bytes;
        // Leaving the path unset is what stops later saves; the index in memory is still filled
        // from the list and stays usable.
        EXPECT_EQ(cloud_index_path.get(), std::nullopt) << bytes;
        cloud_index.lock()->emplace("new", "UC1");
        save_cloud_index();
        EXPECT_EQ(read_bytes(home.cloud), bytes);
        EXPECT_EQ(state.list_problem, "");
    }
}

TEST(YouTubePump, AFailedSaveIsRetriedOnlyAfterTenSeconds) {
    Home home;
    YouTubeState state = home.load();
    state.uploaded->lock()->emplace("/v/a.mp4", Video{"abc", "UC1", false});
    home.clock += 3s;
    // A folder under the temporary file's name makes the save fail before the real list is
    // touched.
    fs::create_directories(home.data / "youtube_videos.tmp");
    state.save_uploaded();
    EXPECT_TRUE(uploaded_unsaved.load());
    EXPECT_EQ(state.list_problem,
              "Не удалось сохранить список загруженных роликов в " + home.list.string());
    fs::remove(home.data / "youtube_videos.tmp");

    // The wait is counted from the last attempt, failed or not, and must be exceeded: at exactly
    // 10 s nothing is written, 1 ms later it is.
    for (const auto at : {5s, 10s}) {
        home.clock = state.last_save + at;
        // A save that is still owed does not count as being busy.
        EXPECT_FALSE(state.pump());
        EXPECT_FALSE(fs::exists(home.list)) << "not yet at " << at.count() << " s";
    }
    home.clock = state.last_save + 10s + 1ms;
    const auto attempt = home.clock;
    state.pump();
    EXPECT_TRUE(fs::exists(home.list));
    EXPECT_FALSE(uploaded_unsaved.load());
    EXPECT_EQ(state.list_problem, "");
    EXPECT_EQ(state.last_save, attempt);
}

TEST(YouTubePump, ALoadProblemOutlivesASuccessfulSave) {
    Home home;
    write_bytes(home.list, "damaged");
    YouTubeState state = home.load();
    const std::string problem = state.list_problem;
    ASSERT_FALSE(problem.empty());
    state.save_uploaded();
    // A successful save clears only a message about saving, as the test above shows. News of a
    // damaged list has to stay for the user to see.
    EXPECT_EQ(state.list_problem, problem);
}

TEST(YouTubePump, SignInResultRewritesTitleChannelsToTheId) {
    Home home;
    write_bytes(home.list,
                R"({"/v/a.mp4": {"id": "a", "channel": "Канал"},)"
                R"( "/v/b.mp4": {"id": "b"}, "/v/c.mp4": {"id": "c", "channel": "Другой"}})");
    YouTubeState state = home.load();
    state.error_text = "прежняя ошибка";
    auto channel = std::make_shared<Guarded<std::optional<SignInMessage>>>();
    state.sign_in = channel;
    // An empty optional means that the sign-in has not answered yet, so pump reports busy and
    // leaves the channel in place.
    EXPECT_TRUE(state.pump()) << "waiting for the sign-in";
    channel->set(SignInMessage(account_of("Канал", "UC1")));
    EXPECT_FALSE(state.pump());

    EXPECT_FALSE(state.sign_in);
    EXPECT_EQ(state.account, account_of("Канал", "UC1"));
    EXPECT_EQ(current_account.get(), account_of("Канал", "UC1"));
    EXPECT_EQ(state.error_text, "");
    // Only a channel equal to the account's title becomes its id: "Канал" turns into UC1, while an
    // empty channel and a different title are left alone.
    const VideoMap expected{{"/v/a.mp4", {"a", "UC1", false}},
                            {"/v/b.mp4", {"b", "", false}},
                            {"/v/c.mp4", {"c", "Другой", false}}};
    EXPECT_EQ(*state.uploaded->lock(), expected);
    EXPECT_EQ(read_bytes(home.list), serialize_uploaded_videos(expected));
    EXPECT_EQ(read_account_file(home.dat, home.service.protect_place), account_of("Канал", "UC1"));
}

TEST(YouTubePump, SignInWithoutChannelIdOrWithAnErrorRewritesNothing) {
    Home home;
    const std::string list = R"({"/v/a.mp4": {"id": "a", "channel": "Канал"}})";
    write_bytes(home.list, list);
    YouTubeState state = home.load();
    auto channel = std::make_shared<Guarded<std::optional<SignInMessage>>>();
    state.sign_in = channel;
    channel->set(SignInMessage(std::unexpected(std::string("Вход отменён"))));
    state.pump();
    EXPECT_EQ(state.error_text, "Вход отменён");
    EXPECT_FALSE(state.account);
    EXPECT_FALSE(state.sign_in);

    // The pump above let go of the channel when it took the error, so it is attached again for the
    // second answer.
    state.sign_in = channel;
    channel->set(SignInMessage(account_of("Канал", "")));
    state.pump();
    EXPECT_EQ(state.account, account_of("Канал", ""));
    EXPECT_EQ(state.error_text, "");
    // Without a channel id there is nothing to replace the title with, and the unchanged one-line
    // text shows that no save took place.
    EXPECT_EQ(read_bytes(home.list), list);
}

TEST(YouTubePump, QueuedEngineJobsForOnePathKeepTheLast) {
    Home home;
    YouTubeState state = home.load();
    state.jobs.push_back(job_in("/v/Replays/r.mp4", UploadPhase::Done));
    state.jobs.push_back(job_in("/v/other.mp4", UploadPhase::Failed));
    const UploadJob first = job_in("/v/Replays/r.mp4", UploadPhase::Running);
    // This spelling names the same file once the path is normalised, so it must replace the first
    // job instead of standing beside it.
    const UploadJob second = job_in("/v//Replays/./r.mp4", UploadPhase::Running);
    engine_upload_queue.lock()->push_back(first);
    engine_upload_queue.lock()->push_back(second);
    EXPECT_TRUE(state.pump());
    EXPECT_TRUE(engine_upload_queue.lock()->empty());
    ASSERT_EQ(state.jobs.size(), 2u);
    EXPECT_EQ(state.jobs[0].path, "/v/other.mp4");
    // Comparing the state pointers tells the second job from the first, since both have the same
    // phase. The finished job for this path is gone too, and the new one goes to the end.
    EXPECT_EQ(state.jobs[1].state, second.state);
}

TEST(YouTubePump, BusyWhileASignInOrAnUploadRuns) {
    Home home;
    YouTubeState state = home.load();
    EXPECT_FALSE(state.pump());
    state.jobs.push_back(job_in("/v/a.mp4", UploadPhase::Done));
    state.jobs.push_back(job_in("/v/b.mp4", UploadPhase::Failed));
    EXPECT_FALSE(state.pump()) << "finished uploads are not busy";
    state.jobs.push_back(job_in("/v/c.mp4", UploadPhase::Running));
    EXPECT_TRUE(state.pump());
    // The change is made through the shared state, as a running upload would do it, and the next
    // pump sees it without being told.
    state.jobs.back().state->set({UploadPhase::Done, "https://youtu.be/c"});
    EXPECT_FALSE(state.pump());
    state.sign_in = std::make_shared<Guarded<std::optional<SignInMessage>>>();
    EXPECT_TRUE(state.pump());
}

TEST(YouTubePump, ProblemDetailsJoinTheLog) {
    Home home;
    YouTubeState state = home.load();
    pending_problems.set("первая\nвторая");
    state.pump();
    pending_problems.set("третья");
    state.pump();
    // The third pump finds nothing pending and must add neither text nor a stray line break.
    state.pump();
    EXPECT_EQ(state.problems_log, "первая\nвторая\nтретья");
    EXPECT_EQ(pending_problems.get(), "");
}

TEST(YouTubeQueries, WatchLinkUploadedUploadingAndCount) {
    Home home;
    write_bytes(home.list, R"({"/v/mine.mp4": {"id": "m", "channel": "UC1"},)"
                           R"( "/v/title.mp4": {"id": "t", "channel": "Канал"},)"
                           R"( "/v/none.mp4": {"id": "n"},)"
                           R"( "/v/other.mp4": {"id": "o", "channel": "UC2"}})");
    YouTubeState state = home.load();
    // While connected, a video counts as the account's own if its channel is the id, the title or
    // empty; another channel's video is hidden. While disconnected every listed video has its
    // link.
    const struct {
        const char* path;
        std::optional<std::string> connected;
        std::optional<std::string> disconnected;
    } cases[] = {
        {"/v/mine.mp4", "https://youtu.be/m", "https://youtu.be/m"},
        {"/v/title.mp4", "https://youtu.be/t", "https://youtu.be/t"},
        {"/v/none.mp4", "https://youtu.be/n", "https://youtu.be/n"},
        {"/v/other.mp4", std::nullopt, "https://youtu.be/o"},
        {"/v/absent.mp4", std::nullopt, std::nullopt},
    };
    EXPECT_EQ(state.cloud_count(), 0u) << "not connected";
    for (const auto& c : cases) {
        EXPECT_EQ(state.watch_link_for_file(c.path), c.disconnected) << c.path;
        EXPECT_EQ(state.is_uploaded(c.path), c.disconnected.has_value()) << c.path;
    }
    // Setting the account directly skips the sign-in step that rewrites titles to ids, so matching
    // by title is really tested.
    state.account = account_of("Канал", "UC1");
    for (const auto& c : cases) EXPECT_EQ(state.watch_link_for_file(c.path), c.connected) << c.path;
    // The index was filled from the list at load, and "o" is left out because it belongs to UC2,
    // which leaves m, t and n.
    EXPECT_EQ(state.cloud_count(), 3u);
    EXPECT_FALSE(state.is_uploaded("/v//mine.mp4")) << "the list compares texts";

    state.jobs.push_back(job_in("/v/a.mp4", UploadPhase::Running));
    state.jobs.push_back(job_in("/v/b.mp4", UploadPhase::Failed));
    // Upload jobs are compared by normalised path, unlike the list just above, and a failed job no
    // longer counts as uploading.
    EXPECT_TRUE(state.is_uploading("/v/./a.mp4"));
    EXPECT_FALSE(state.is_uploading("/v/b.mp4"));
    EXPECT_FALSE(state.is_uploading("/v/c.mp4"));
}

TEST(YouTubeState, SetPrivacySavesWhileConnectedOnly) {
    Home home;
    YouTubeState state = home.load();
    state.set_privacy("private");
    EXPECT_FALSE(fs::exists(home.dat));
    // Without an account the choice is dropped: no file is written and the default stays.
    EXPECT_EQ(state.privacy_when_disconnected, "unlisted");

    state.account = account_of("Канал", "UC1");
    state.set_privacy("private");
    EXPECT_EQ(state.account->privacy, "private");
    EXPECT_EQ(current_account.get()->privacy, "private");
    EXPECT_EQ(read_account_file(home.dat, home.service.protect_place)->privacy, "private");
    EXPECT_EQ(state.error_text, "");

    // A data folder that cannot take the file: the text names it, the choice stays.
    fs::remove(home.dat);
    // A folder with something in it now sits at the account file's path, so the new file cannot
    // take its place.
    fs::create_directories(home.dat / "x");
    state.set_privacy("public");
    EXPECT_EQ(state.error_text, "Не удалось сохранить вход в " + home.dat.string());
    EXPECT_EQ(state.account->privacy, "public");
}

TEST(YouTubeState, LoadsTheSavedAccount) {
    Home home;
    const Account saved{
        "c", "s", "r", "Канал", "public", "https://www.googleapis.com/auth/youtube", "UC1"};
    // Writing with the same key place that load will use is what allows the saved account to be
    // read back.
    ASSERT_TRUE(write_account_file(saved, home.dat, home.service.protect_place));
    const YouTubeState state = home.load();
    EXPECT_EQ(state.account, saved);
    EXPECT_EQ(current_account.get(), saved);
}

}  // namespace
}  // namespace kestrava
