/*
 * Runs upload jobs against a fake Google server on a scratch data folder. JobsHome holds the
 * server, the folder and a linked account; a test loads a YouTubeState from it, starts uploads
 * directly or through the engine's entry point, then pumps the state until nothing is in flight.
 * The job counters, the linked account and the engine queue are process-wide, so tests check that
 * counters return to zero. Where timing matters, the server is told to hold its final answer until
 * the test releases it.
 */
#include "youtube/upload_jobs.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/notify_capture.h"
#include "support/scratch.h"
#include "tools/fake_google_server.h"
#include "youtube/cloud_index.h"
#include "youtube/process_wide.h"
#include "youtube/upload_counters.h"
#include "youtube/upload_start.h"
#include "youtube/youtube_state.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Given both to the server as an option and to the account, because the two have to agree.
constexpr const char* kRefreshToken = "rt-jobs-test";

// A data folder with a linked account whose service is the stand-in.
struct JobsHome {
    // The server is started in the initializer list with its full options, which is why with_token
    // is static: no other member exists yet.
    explicit JobsHome(std::vector<std::string> options = {})
        : google(with_token(std::move(options))) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        fs::create_directories(data);
        test::write_bytes(dir / "machine-id", "00112233445566778899aabbccddeeff\n");
        // Key files and the machine id are taken from the scratch folder, so the machine's own are
        // not involved.
        service.protect_place = {dir / "keys", {dir / "machine-id"}};
        service.api_base = google.base();
        service.token_url = google.url("/token");
        service.revoke_url = google.url("/revoke");
        service.ca_file = google.ca_file();
        // Waits requested through the service return at once, so pauses cost the tests no time.
        service.sleep = [](std::chrono::milliseconds) {};
        account.client_id = "client";
        account.client_secret = "secret";
        account.refresh_token = kRefreshToken;
        account.channel = "Канал";
        account.channel_id = "UC1";
        account.scope = std::string(kManageScope);
    }

    // Loads the state, linked to the account.
    YouTubeState load_linked() {
        // The account goes into the state, which start_upload checks, and into the process-wide
        // value, since start_upload_from_engine is given no state to look at.
        YouTubeState state = YouTubeState::load(data / "youtube.dat", service);
        state.account = account;
        current_account.set(account);
        return state;
    }

    fs::path media(std::string_view name, std::size_t size = 256 * 1024) const {
        const fs::path path = dir / "media" / name;
        test::write_bytes(path, std::string(size, 'k'));
        return path;
    }

    static std::vector<std::string> with_token(std::vector<std::string> options) {
        options.insert(options.end(), {"--refresh-token", kRefreshToken});
        return options;
    }

    // Declaration order matters: data is built from dir, and the server, declared first, is
    // destroyed last.
    test::FakeGoogle google;
    test::ScratchDir dir;
    fs::path data = dir / "data";
    YouTubeService service;
    Account account;
};

// Pumps until no job runs; false after `limit`.
bool pump_until_idle(YouTubeState& state, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        // Both conditions are needed: pump has to report no work, and the counter has to show that
        // no upload is still in flight. The counter is read only after pump returns false.
        if (!state.pump() && uploads_in_flight.load() == 0) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(UploadJobs, EightTogetherSaveWholeLists) {
    JobsHome home;
    YouTubeState state = home.load_linked();
    const fs::path list = home.data / "youtube_videos.json";

    std::atomic<bool> stop{false};
    std::atomic<int> partial{0};
    std::atomic<int> reads{0};
    // Reads the list over and over while the jobs save it. An empty result is skipped, as the list
    // may not exist yet; anything else must parse as whole JSON. Parsing is told not to throw, so
    // a torn read is counted instead of ending the thread with an exception.
    std::thread reader([&] {
        while (!stop.load()) {
            const std::string bytes = test::read_bytes(list);
            if (!bytes.empty()) {
                ++reads;
                if (nlohmann::json::parse(bytes, nullptr, false).is_discarded()) ++partial;
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int i = 0; i < 8; ++i) {
        state.start_upload(home.media("clip_" + std::to_string(i) + ".mp4"), "Клип");
    }
    EXPECT_EQ(state.jobs.size(), 8U);
    const bool idle = pump_until_idle(state, 120s);
    // The reader is stopped and joined before the ASSERT. A failed ASSERT returns from the test,
    // and destroying a thread that is still joinable would terminate the process.
    stop = true;
    reader.join();
    ASSERT_TRUE(idle);

    // The number of reads in the message shows how much the check rests on.
    EXPECT_EQ(partial.load(), 0) << "of " << reads.load() << " reads";
    for (const UploadJob& job : state.jobs) {
        EXPECT_EQ(job.read_state().phase, UploadPhase::Done) << job.read_state().text;
        EXPECT_TRUE(state.is_uploaded(job.path));
    }
    const auto saved = nlohmann::json::parse(test::read_bytes(list));
    EXPECT_EQ(saved.size(), 8U);
    // No temporary file may remain beside the list once the saves are over.
    EXPECT_FALSE(fs::exists(home.data / "youtube_videos.tmp"));
    EXPECT_EQ(uploads_in_flight.load(), 0U);
    EXPECT_EQ(uploads_awaiting_answer.load(), 0U);
}

TEST(UploadJobs, StartRefusals) {
    // Holding the final answer keeps the first job running while the second start is tried.
    JobsHome home({"--hold-final"});
    test::NotifyCapture capture;
    YouTubeState state = home.load_linked();
    const fs::path running = home.media("running.mp4");
    const fs::path elsewhere = home.media("elsewhere.mp4");
    // The linked channel is UC1, so an entry under UC2 makes this file belong to another channel.
    state.uploaded->lock()->emplace(upload_key(elsewhere), Video{"other", "UC2", false});

    // Not linked: nothing at all.
    state.account.reset();
    state.start_upload(running, "x");
    EXPECT_TRUE(state.jobs.empty());
    state.account = home.account;

    // Running: the second start is refused without a word.
    state.start_upload(running, "x");
    ASSERT_EQ(state.jobs.size(), 1U);
    // Kept to show that the refused start left the same state object in place, not a fresh job
    // under the same path.
    const auto first_state = state.jobs[0].state;
    state.start_upload(running, "x");
    ASSERT_EQ(state.jobs.size(), 1U);
    EXPECT_EQ(state.jobs[0].state, first_state);
    EXPECT_EQ(state.error_text, "");

    // Another channel's file: the text and the toast each time.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Cleared on each round, so the second attempt has to set the text again itself.
        state.error_text.clear();
        state.start_upload(elsewhere, "x");
        EXPECT_EQ(state.error_text, "Файл уже загружен на другой канал: подключите тот канал");
    }
    EXPECT_EQ(state.jobs.size(), 1U);
    const auto toasts = capture.toasts();
    ASSERT_EQ(toasts.size(), 2U);
    for (const auto& toast : toasts) {
        EXPECT_EQ(toast.kind, ToastKind::Warning);
        EXPECT_EQ(toast.text,
                  "Файл уже загружен на другой канал\nПодключите тот канал, чтобы управлять "
                  "роликом");
    }

    // Released only once the server reports that it is holding the answer, so the job is known to
    // have reached that point.
    ASSERT_TRUE(home.google.wait_until_held("release-final", 60s));
    home.google.release("release-final");
    ASSERT_TRUE(pump_until_idle(state, 60s));
    EXPECT_EQ(state.jobs[0].read_state().phase, UploadPhase::Done);
}

TEST(UploadJobs, EngineStartWithoutAccount) {
    JobsHome home;
    test::NotifyCapture capture;
    // Loaded without load_linked, so no account is set here and the engine's start has to be
    // refused.
    YouTubeState state = YouTubeState::load(home.data / "youtube.dat", home.service);
    start_upload_from_engine(home.media("replay.mp4"), "Повтор");
    const auto toasts = capture.toasts();
    ASSERT_EQ(toasts.size(), 1U);
    EXPECT_EQ(toasts[0].kind, ToastKind::Warning);
    EXPECT_EQ(toasts[0].text, "YouTube не подключён\nПодключите канал на странице «Облако»");
    // A refused start must leave nothing queued that a later pump could pick up.
    EXPECT_TRUE(engine_upload_queue.lock()->empty());
    EXPECT_EQ(uploads_in_flight.load(), 0U);
}

TEST(UploadJobs, EngineStartWithDamagedList) {
    JobsHome home;
    // A folder where the list should be: it cannot be read, so the list is damaged.
    fs::create_directories(home.data / "youtube_videos.json");
    test::NotifyCapture capture;
    YouTubeState state = home.load_linked();
    // Confirms the setup first; otherwise the refusal below could have another cause.
    ASSERT_TRUE(state.list_damaged);
    start_upload_from_engine(home.media("replay.mp4"), "Повтор");
    const auto toasts = capture.toasts();
    ASSERT_EQ(toasts.size(), 1U);
    EXPECT_EQ(toasts[0].kind, ToastKind::Warning);
    EXPECT_EQ(toasts[0].text,
              "Загрузка не начата\nСписок загруженных роликов повреждён — подробности на "
              "странице «Облако»");
    EXPECT_TRUE(engine_upload_queue.lock()->empty());
}

// The file is forgotten while the service holds the final answer: nothing is recorded,
// the new video is deleted again, and the engine's job still ends with its success.
TEST(UploadJobs, ForgottenAfterTheWholeBody) {
    JobsHome home({"--hold-final"});
    test::NotifyCapture capture;
    YouTubeState state = home.load_linked();
    const fs::path replay = home.media("replay.mp4");
    start_upload_from_engine(replay, "Повтор");
    // The engine's start does not touch the state's job list; this pump turns the request into a
    // job.
    state.pump();
    ASSERT_EQ(state.jobs.size(), 1U);
    // A copy, so the job can be read whatever forget_file does to the list. Its state and cancel
    // flag are reached through pointers and still show later changes.
    const UploadJob job = state.jobs[0];
    ASSERT_TRUE(home.google.wait_until_held("release-final", 60s));
    // One upload awaiting its answer means the whole body has gone out, so cancelling can no
    // longer stop it midway.
    EXPECT_EQ(uploads_awaiting_answer.load(), 1U);
    state.forget_file(replay);
    EXPECT_TRUE(job.cancel->load());
    home.google.release("release-final");
    ASSERT_TRUE(pump_until_idle(state, 60s));

    // Success in spite of the raised cancel flag, because the service had already accepted the
    // video.
    EXPECT_EQ(job.read_state(), (UploadState{UploadPhase::Done, "https://youtu.be/vid00000001"}));
    EXPECT_FALSE(state.is_uploaded(replay));
    EXPECT_FALSE(cloud_index.lock()->contains("vid00000001"));
    const auto deletes = home.google.log_of("DELETE", "/youtube/v3/videos");
    // Exactly one delete, for the id the upload was given, so the forgotten file leaves no video
    // on the channel.
    ASSERT_EQ(deletes.size(), 1U);
    EXPECT_EQ(deletes[0].value("query", ""), "id=vid00000001");
    std::vector<std::string> texts;
    for (const auto& toast : capture.toasts()) texts.push_back(toast.text);
    // Only the start and success messages are expected: the delete shows no toast of its own.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Загружаю на YouTube\nХод загрузки — в окне программы",
                         "Ролик загружен на YouTube\nСсылка — в галерее",
                     }));
    EXPECT_EQ(uploads_in_flight.load(), 0U);
    EXPECT_EQ(uploads_awaiting_answer.load(), 0U);
}

TEST(UploadJobs, ListRemovals) {
    const auto job_in = [](const char* path, UploadPhase phase, std::string text = {}) {
        UploadJob job;
        job.path = path;
        job.state->set({phase, std::move(text)});
        return job;
    };
    std::vector<UploadJob> jobs{
        job_in("/v/a.mp4", UploadPhase::Done, "https://youtu.be/abc"),
        job_in("/v/b.mp4", UploadPhase::Running),
        job_in("/v/c.mp4", UploadPhase::Done, "https://youtu.be/abcd"),
        job_in("/v/d.mp4", UploadPhase::Failed, "https://youtu.be/abc"),
        job_in("/v/e.mp4", UploadPhase::Done, "https://youtu.be/abc"),
    };
    // Captures the list by reference, so each call shows what the removals have left.
    const auto paths = [&jobs] {
        std::vector<std::string> out;
        for (const auto& job : jobs) out.push_back(job.path.string());
        return out;
    };
    // Removes finished jobs whose link ends in exactly this id, so a and e go. The id abcd only
    // begins with abc, and d failed, although its text is the same link; both stay.
    remove_upload_jobs_for_video(jobs, "abc");
    EXPECT_EQ(paths(), (std::vector<std::string>{"/v/b.mp4", "/v/c.mp4", "/v/d.mp4"}));
    // Finished covers Done and Failed alike: c and d go, and the running b remains.
    drop_finished_upload_jobs(jobs);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/v/b.mp4"}));
}

}  // namespace
}  // namespace kestrava
