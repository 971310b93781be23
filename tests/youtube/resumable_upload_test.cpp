/*
 * Drives `upload_video` against a scripted local server and checks what was returned, which bytes
 * arrived and how long the upload paused. Each test builds an `UploadRun`, which owns the server,
 * a source file and a service aimed at that server, with sleeps that move a pretend clock instead
 * of waiting. The fixture clears shared problem text before a test and afterwards checks that the
 * global count of uploads awaiting an answer is back at zero. Tests that act in the middle of a
 * transfer run the upload on a second thread and use the server's hold and release points to fix
 * the order.
 */
#include "youtube/resumable_upload.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "support/notify_capture.h"
#include "support/scratch.h"
#include "tools/fake_google_server.h"
#include "youtube/process_wide.h"
#include "youtube/upload_body.h"
#include "youtube/upload_counters.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr const char* kRefreshToken = "rt-upload-test";
const std::string kSession = "/upload/session/s1";

// The same size and seed give the same bytes, so a failing run can be repeated. Eight bytes are
// filled per step; when the size is not a multiple of 8 the tail stays zero, so a size of 20 gives
// 16 random bytes and 4 zeros.
std::string random_bytes(std::uint64_t size, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (std::uint64_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    return bytes;
}

// One upload against its own stand-in, with a clock that only the recorded sleeps
// (plus `extra_per_sleep`) move.
class UploadRun {
   public:
    // The server is the first member, so it exists before the body asks it for its addresses. The
    // size doubles as the seed, so two runs of equal size upload equal content. The clock lambdas
    // capture `this`, which ties the service to this object.
    explicit UploadRun(std::vector<std::string> options, std::uint64_t size,
                       std::chrono::seconds extra_per_sleep = 0s)
        : google_(with_token(std::move(options))),
          source_(random_bytes(size, size)),
          extra_(extra_per_sleep) {
        test::write_bytes(file_, source_);
        service_.api_base = google_.base();
        service_.token_url = google_.url("/token");
        service_.revoke_url = google_.url("/revoke");
        service_.ca_file = google_.ca_file();
        // Reads and moves of the clock share one lock, since some tests run the upload on a second
        // thread.
        service_.now = [this] {
            std::lock_guard lock(clock_lock_);
            return now_;
        };
        // Records the pause in whole seconds and returns at once. With a pause of 5 s and an extra
        // of 100 s the list gains 5 while the clock moves by 105 s, which lets a test pass a time
        // limit after few pauses.
        service_.sleep = [this](std::chrono::milliseconds pause) {
            std::lock_guard lock(clock_lock_);
            sleeps_.push_back(std::chrono::duration_cast<std::chrono::seconds>(pause).count());
            now_ += pause + extra_;
        };
        account_.client_id = "client";
        account_.client_secret = "secret";
        account_.refresh_token = kRefreshToken;
        account_.channel = "Канал";
        account_.channel_id = "UC1";
        account_.privacy = "unlisted";
    }

    // Runs the upload to its end on the calling thread. The signals refer to this object's
    // members, so a test can set `cancel_` or read `sent_` while the call is in progress.
    std::expected<std::string, std::string> upload() {
        const UploadSignals signals{progress_, cancel_, sent_};
        auto result = upload_video(service_, account_, file_, "Повтор", signals);
        // What the worker does at its end.
        sent_at_end_ = sent_.load();
        // `exchange` clears the flag and tells whether it was set, so the global count is lowered
        // just for an upload that ended with the flag raised.
        if (sent_.exchange(false)) uploads_awaiting_answer.fetch_sub(1);
        return result;
    }

    // The bytes the stand-in assembled for the first upload session.
    std::string stored() const { return test::read_bytes(google_.upload_file("s1")); }
    std::vector<nlohmann::json> transfers() const { return google_.log_of("PUT", kSession); }
    std::vector<nlohmann::json> body_transfers() const {
        std::vector<nlohmann::json> out;
        for (auto& entry : transfers()) {
            const auto range = entry["headers"].value("content-range", std::string());
            if (!range.starts_with("bytes */")) out.push_back(entry);
        }
        return out;
    }

    test::FakeGoogle google_;
    test::ScratchDir dir_;
    // Made from `dir_`, which therefore has to stay declared above it.
    fs::path file_ = dir_ / "replay.mp4";
    std::string source_;
    YouTubeService service_;
    Account account_;
    Guarded<float> progress_{0.0F};
    std::atomic<bool> cancel_{false};
    std::atomic<bool> sent_{false};
    bool sent_at_end_ = false;
    std::vector<long> sleeps_;

   private:
    // Static because it runs in the initializer list, while the first member is still being built.
    // The server has to know the same refresh token that the account presents.
    static std::vector<std::string> with_token(std::vector<std::string> options) {
        options.insert(options.end(), {"--refresh-token", kRefreshToken});
        return options;
    }

    std::chrono::seconds extra_;
    std::mutex clock_lock_;
    Clock::time_point now_ = Clock::time_point(1000h);
};

class ResumableUpload : public ::testing::Test {
   protected:
    void SetUp() override {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Keeps a message left by an earlier test out of the exact comparison in
        // ChangedPrivacyIsReported.
        pending_problems.set({});
    }
    void TearDown() override { EXPECT_EQ(uploads_awaiting_answer.load(), 0U); }
};

// Builds one scripted answer for the server's `--rule` option. The rows in which the status query
// fails every time pass 0 for `times`.
std::string rule(std::string_view when, int status, std::string_view body, int times = 1) {
    nlohmann::json value{{"when", when}, {"status", status}, {"body", body}, {"times", times}};
    return value.dump();
}

std::string api_error(std::string_view reason, int code, std::string_view message) {
    // The extra braces around the reason make `errors` an array that holds one object.
    nlohmann::json value{
        {"error", {{"code", code}, {"message", message}, {"errors", {{{"reason", reason}}}}}}};
    return value.dump();
}

// The stand-in holds the source's bytes, sent in two body transfers: the first from
// the start, the second resumed with this Content-Range (none when empty) and length.
void expect_resumed(const UploadRun& run, const std::string& range, std::uint64_t length) {
    // Comparing inside EXPECT_TRUE keeps megabytes of binary data out of a failure message, which
    // EXPECT_EQ would print.
    EXPECT_TRUE(run.stored() == run.source_) << "the assembled file differs from the source";
    const auto bodies = run.body_transfers();
    // Guards the indexing below. A failed ASSERT leaves this helper but not the test that called
    // it.
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_FALSE(bodies[0]["headers"].contains("content-range"));
    if (range.empty()) {
        EXPECT_FALSE(bodies[1]["headers"].contains("content-range"));
    } else {
        EXPECT_EQ(bodies[1]["headers"].value("content-range", ""), range);
    }
    EXPECT_EQ(bodies[1]["headers"].value("content-length", ""), std::to_string(length));
}

// The connection drops once 9 of 24 MiB are through, so the second transfer must announce bytes
// 9437184-25165823/25165824 and carry 15728640 bytes.
TEST_F(ResumableUpload, DroppedMidBody) {
    UploadRun run({"--drop-after", std::to_string(9 * kMiB)}, 24 * kMiB);
    const auto link = run.upload();
    ASSERT_TRUE(link) << link.error();
    EXPECT_EQ(*link, "https://youtu.be/vid00000001");
    expect_resumed(run, fmt::format("bytes {}-{}/{}", 9 * kMiB, 24 * kMiB - 1, 24 * kMiB),
                   15 * kMiB);
    EXPECT_EQ(run.sleeps_, std::vector<long>{5});
    // The flag is still up when `upload_video` returns, so lowering the count is left to the
    // caller.
    EXPECT_TRUE(run.sent_at_end_);
    EXPECT_FLOAT_EQ(run.progress_.get(), 1.0F);
}

// Stand-in scripts and what the upload makes of them.
TEST_F(ResumableUpload, Outcomes) {
    struct Case {
        std::string name;
        std::vector<std::string> options;
        std::uint64_t size;
        // The link, or the error's exact text (or its end, after "…").
        std::string outcome;
        // Expected pauses in seconds, in order; an empty list means the upload ends without a
        // retry.
        std::vector<long> sleeps;
        std::chrono::seconds extra_per_sleep{0};
        // Extra checks for the row; an empty function skips them.
        std::function<void(const UploadRun&)> check;
    };
    const std::string daily = "Дневной лимит загрузок через программу исчерпан: попробуйте завтра";
    const std::string link = "https://youtu.be/vid00000001";
    // These ten pauses add up to 225 s, less than 300 s, so here the upload gives up by running
    // out of pauses and not by the clock.
    const std::vector<long> whole_schedule{5, 10, 15, 20, 25, 30, 30, 30, 30, 30};
    const auto same_bytes = [](const UploadRun& run) {
        EXPECT_TRUE(run.stored() == run.source_) << "the assembled file differs";
    };
    // A 308 without Range acknowledges nothing, so the second transfer starts again at byte 0 and
    // has no Content-Range. In the row with 100 extra seconds per pause the clock reaches 105, 215
    // and then 330 s, so the third pause is the last.
    const Case cases[] = {
        {"range rounded down",
         {"--drop-after", std::to_string(3 * kMiB + 1000), "--range-round", "262144"},
         4 * kMiB,
         link,
         {5},
         0s,
         [](const UploadRun& run) {
             // The server took 3146728 bytes but reports them rounded down to 12 × 262144 =
             // 3145728. The upload must follow the reported offset and send the last 1000 of those
             // bytes again.
             expect_resumed(run, fmt::format("bytes {}-{}/{}", 3 * kMiB, 4 * kMiB - 1, 4 * kMiB),
                            kMiB);
         }},
        {"308 without Range",
         {"--drop-after", std::to_string(kMiB), "--no-range"},
         2 * kMiB,
         link,
         {5},
         0s,
         [](const UploadRun& run) { expect_resumed(run, "", 2 * kMiB); }},
        {"500 after the whole body, then the video on the status query",
         {"--rule", rule("body", 500, "{}")},
         kMiB,
         link,
         {5},
         0s,
         same_bytes},
        {"every status query 503",
         {"--drop-after", std::to_string(kMiB), "--rule", rule("query", 503, "{}", 0)},
         2 * kMiB,
         "…нет связи",
         whole_schedule,
         0s,
         {}},
        {"every status query 503, the clock past 300 s",
         {"--drop-after", std::to_string(kMiB), "--rule", rule("query", 503, "{}", 0)},
         2 * kMiB,
         "…нет связи",
         {5, 10, 15},
         100s,
         {}},
        {"308 to the body",
         {"--rule", rule("body", 308, "")},
         kMiB,
         "ошибка Google 308",
         {},
         0s,
         {}},
        {"quota exceeded at the start",
         {"--rule", rule("init", 403, api_error("quotaExceeded", 403, "Quota"))},
         kMiB,
         daily,
         {},
         0s,
         {}},
        {"upload limit on the body",
         {"--rule", rule("body", 403, api_error("uploadLimitExceeded", 403, "Limit"))},
         kMiB,
         "YouTube ограничил загрузки на этом канале: попробуйте позже",
         {},
         0s,
         {}},
        {"authorisation refused",
         {"--rule", rule("body", 401, api_error("authError", 401, "Invalid Credentials"))},
         kMiB,
         "Invalid Credentials (authError, 401)",
         {},
         0s,
         {}},
        {"token expired at the drop",
         {"--drop-after", std::to_string(kMiB), "--expire-tokens-at-drop"},
         2 * kMiB,
         link,
         {5},
         0s,
         [&](const UploadRun& run) {
             same_bytes(run);
             // One token at the start, one before the status query.
             EXPECT_EQ(run.google_.log_of("POST", "/token").size(), 2U);
         }},
        {"revoked refresh token",
         {"--revoked"},
         kMiB,
         "вход в Google истёк, подключите YouTube заново",
         {},
         0s,
         [](const UploadRun& run) {
             // A refused refresh token has to stop the attempt before an upload session is asked
             // for.
             EXPECT_TRUE(run.google_.log_of("POST", "/upload/youtube/v3/videos").empty());
         }},
        {"no Location", {"--no-location"}, kMiB, "YouTube не принял загрузку", {}, 0s, {}},
        {"empty file", {}, 0, link, {}, 0s, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new run per row gives it its own server, file and clock, so no script or pause carries
        // over.
        UploadRun run(c.options, c.size, c.extra_per_sleep);
        const auto got = run.upload();
        if (c.outcome.starts_with("https://")) {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(*got, c.outcome);
        } else {
            ASSERT_FALSE(got) << *got;
            if (c.outcome.starts_with("…")) {
                // The "…" mark takes three bytes in UTF-8, so `substr(3)` drops it. The error must
                // begin with the remaining text; what follows may vary.
                EXPECT_TRUE(got.error().starts_with(c.outcome.substr(3))) << got.error();
            } else {
                EXPECT_EQ(got.error(), c.outcome);
            }
        }
        EXPECT_EQ(run.sleeps_, c.sleeps);
        if (c.check) c.check(run);
    }
}

// `UploadRun` asks for "unlisted" and the server answers "public". The upload still counts as a
// success and returns its link; the difference is reported by a short toast and a longer stored
// text.
TEST_F(ResumableUpload, ChangedPrivacyIsReported) {
    // Has to be in place before the upload, which raises the toast.
    test::NotifyCapture capture;
    UploadRun run({"--privacy-answer", "public"}, kMiB);
    const auto got = run.upload();
    ASSERT_TRUE(got) << got.error();
    const auto toasts = capture.toasts();
    ASSERT_EQ(toasts.size(), 1U);
    EXPECT_EQ(toasts[0].kind, ToastKind::Warning);
    EXPECT_EQ(toasts[0].text, "YouTube сменил доступ к ролику\nПодробности на странице «Облако»");
    EXPECT_EQ(pending_problems.get(),
              "Ролик https://youtu.be/vid00000001 загружен, но YouTube сделал его доступ "
              "«Открытый» вместо выбранного «По ссылке»: поменяйте доступ в YouTube Studio.");
}

// While the stand-in holds the body, the file or the job changes.
TEST_F(ResumableUpload, ChangesWhileHeld) {
    struct Case {
        std::string name;
        std::function<void(UploadRun&)> change;
        std::string outcome;  // the link, or the error text
        // When false, the stored bytes are not compared at all.
        bool whole_original;  // the stand-in holds exactly the original bytes
    };
    const std::string link = "https://youtu.be/vid00000001";
    // Truncating leaves 512 KiB, less than the 1 MiB already sent, so the missing rest must be
    // noticed. Unlinking removes just the name: on Linux a file that is already open stays
    // readable, and the upload must finish.
    const Case cases[] = {
        {"truncated", [](UploadRun& run) { fs::resize_file(run.file_, 512 * 1024); },
         std::string(kFileChangedText), false},
        {"grown",
         [](UploadRun& run) {
             // The original 16 MiB stay in front and 3 MiB follow. The stored bytes must equal the
             // original, so the added tail must not be sent.
             test::write_bytes(run.file_, run.source_ + std::string(3 * kMiB, 'x'));
         },
         link, true},
        {"unlinked", [](UploadRun& run) { fs::remove(run.file_); }, link, true},
        {"cancelled", [](UploadRun& run) { run.cancel_ = true; }, std::string(kUploadCancelledText),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UploadRun run({"--hold-after", std::to_string(kMiB)}, 16 * kMiB);
        // The future waits for its thread when destroyed and is declared after `run`, so even a
        // failed ASSERT below cannot destroy `run` while the upload uses it.
        auto result = std::async(std::launch::async, [&run] { return run.upload(); });
        // The change must come after the hold and before the release; otherwise it could fall
        // before the upload opens the file or after it has finished.
        ASSERT_TRUE(run.google_.wait_until_held("release", 60s));
        c.change(run);
        run.google_.release("release");
        ASSERT_EQ(result.wait_for(120s), std::future_status::ready);
        const auto got = result.get();
        if (c.outcome == link) {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(*got, link);
        } else {
            ASSERT_FALSE(got) << *got;
            EXPECT_EQ(got.error(), c.outcome);
        }
        if (c.whole_original) {
            EXPECT_TRUE(run.stored() == run.source_);
        }
        // None of these changes may be handled like a dropped connection: no pause, no second body
        // transfer, and no request to delete a video.
        EXPECT_TRUE(run.sleeps_.empty());
        EXPECT_TRUE(run.google_.log_of("DELETE", "/youtube/v3/videos").empty());
        EXPECT_EQ(run.body_transfers().size(), 1U);
    }
}

TEST_F(ResumableUpload, AwaitingAnswerWhileTheFinalAnswerIsHeld) {
    UploadRun run({"--hold-final"}, 2 * kMiB);
    const std::uint64_t before = uploads_awaiting_answer.load();
    auto result = std::async(std::launch::async, [&run] { return run.upload(); });
    ASSERT_TRUE(run.google_.wait_until_held("release-final", 60s));
    // The body is complete but its answer is held back, so the upload must count as awaiting an
    // answer. `UploadRun::upload` lowers the count again after the release.
    EXPECT_EQ(uploads_awaiting_answer.load(), before + 1);
    EXPECT_TRUE(run.sent_.load());
    run.google_.release("release-final");
    const auto got = result.get();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(uploads_awaiting_answer.load(), before);
}

}  // namespace
}  // namespace kestrava
