/*
 * Runs the access token, delete and rename calls against a local fake Google server and checks
 * both what the calls return and what the server logged. A case starts a FakeGoogle whose options
 * fix its answers, builds Calls over it, makes the call, then reads the log for query, headers and
 * body. The last test talks to no server: it swaps the process-wide toast delivery and reads the
 * process-wide text of pending problems.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notify/notify.h"
#include "support/scratch.h"
#include "youtube/api.h"
#include "youtube/process_wide.h"
#include "youtube/sign_in_support.h"

namespace kestrava {
namespace {

using test::FakeGoogle;

// start_https_layer() runs while this constant is initialized, before the test bodies that read
// it. The comma operator drops the call's result and yields true.
const bool https_ready = (start_https_layer(), true);

// Members are built in this order, so the folder exists before the service receives its path and
// is removed after the service is gone. The account's refresh token "rt-0" is the one the rows
// pass to the server as --refresh-token.
struct Calls {
    test::ScratchDir dir;
    YouTubeService service;
    Account account{"cid",   "sec",      "rt-0",
                    "Канал", "unlisted", "openid https://www.googleapis.com/auth/youtube",
                    "UC1"};

    // Every fixture gets a new guarded optional that starts empty, so nothing kept there passes
    // from one case to the next.
    explicit Calls(const FakeGoogle& google)
        : service(test::fake_google_service(
              google, dir.path(), std::make_shared<Guarded<std::optional<std::string>>>())) {}
};

TEST(ApiCalls, AccessTokens) {
    ASSERT_TRUE(https_ready);
    struct Row {
        std::vector<std::string> options;
        std::expected<std::string, std::string> token;
    };
    // A good status is not enough: the third row answers 200 with an empty JSON object, and the
    // missing token is still an error. The 503 row has no body, so its text is made from the
    // status alone.
    const std::vector<Row> rows = {
        {{"--refresh-token", "rt-0"}, "Bearer at-1"},
        {{"--refresh-token", "rt-0", "--revoked"},
         std::unexpected("вход в Google истёк, подключите YouTube заново")},
        {{"--rule", R"({"when": "refresh", "status": 200, "body": "{}"})"},
         std::unexpected("Google не выдал доступ")},
        {{"--rule", R"({"when": "refresh", "status": 503})"}, std::unexpected("ошибка Google 503")},
    };
    for (const Row& row : rows) {
        const FakeGoogle google(row.options);
        Calls calls(google);
        HttpAgent agent = new_api_agent(calls.service);
        EXPECT_EQ(fetch_access_token(agent, calls.service, calls.account), row.token);
        // Exactly one request is expected in the failing rows too, so a refused refresh is not
        // repeated within the call.
        const auto requests = google.log_of("POST", "/token");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0]["body"],
                  "client_id=cid&client_secret=sec&refresh_token=rt-0&grant_type=refresh_token");
    }
    const FakeGoogle google;
    Calls calls(google);
    // Nothing is expected to listen on port 1, so the connection itself fails. The text after the
    // prefix comes from the transport, which is why only the beginning is compared.
    calls.service.token_url = "https://127.0.0.1:1/token";
    HttpAgent agent = new_api_agent(calls.service);
    const auto unreachable = fetch_access_token(agent, calls.service, calls.account);
    ASSERT_FALSE(unreachable);
    EXPECT_TRUE(unreachable.error().starts_with("нет связи с Google: ")) << unreachable.error();
}

TEST(ApiCalls, Delete) {
    ASSERT_TRUE(https_ready);
    struct Row {
        const char* what;
        std::vector<std::string> options;
        std::expected<void, std::string> outcome;
    };
    // An empty outcome means success. A 404, or a 400 whose reason is videoNotFound, counts as
    // success because the video is absent, which is what a delete is meant to reach.
    const std::vector<Row> rows = {
        {"deleted", {}, {}},
        {"already gone",
         {"--rule",
          R"({"when": "delete", "status": 404, "body": "{\"error\": {\"message\": \"x\"}}"})"},
         {}},
        {"not found by reason",
         {"--rule",
          R"({"when": "delete", "status": 400, "body": "{\"error\": {\"message\": \"x\", \"errors\": [{\"reason\": \"videoNotFound\"}]}}"})"},
         {}},
        {"quota",
         {"--rule",
          R"({"when": "delete", "status": 403, "body": "{\"error\": {\"message\": \"x\", \"errors\": [{\"reason\": \"quotaExceeded\"}]}}"})"},
         std::unexpected("Не удалось удалить с YouTube: Дневной лимит загрузок через программу "
                         "исчерпан: попробуйте завтра")},
        {"revoked",
         {"--revoked"},
         std::unexpected("вход в Google истёк, подключите YouTube заново")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> options = row.options;
        options.insert(options.end(), {"--refresh-token", "rt-0"});
        const FakeGoogle google(options);
        Calls calls(google);
        // The space and the slash in this id must be percent-encoded, or they would alter the
        // query: "a b/c" goes out as a%20b%2Fc.
        EXPECT_EQ(api_delete_video(calls.service, calls.account, "a b/c"), row.outcome);
        // With a revoked login the refresh fails first, so no DELETE can be expected in the log.
        // Wrapping the name in std::string compares the text and not two pointers.
        if (row.outcome || row.what != std::string("revoked")) {
            const auto deletes = google.log_of("DELETE", "/youtube/v3/videos");
            ASSERT_EQ(deletes.size(), 1u);
            EXPECT_EQ(deletes[0]["query"], "id=a%20b%2Fc");
            EXPECT_EQ(deletes[0]["headers"]["authorization"], "Bearer at-1");
        }
    }
    const FakeGoogle google({"--refresh-token", "rt-0"});
    Calls calls(google);
    // This scope begins with the full text of the sufficient one, so a plain substring search
    // would wrongly accept it.
    calls.account.scope = "https://www.googleapis.com/auth/youtube.readonly";
    EXPECT_EQ(api_delete_video(calls.service, calls.account, "v").error(),
              "Нет разрешения на удаление: на странице «Облако» нажмите «Отключить» и войдите "
              "заново");
    // The scope is checked before any traffic: not even a token request reaches the server.
    EXPECT_TRUE(google.log().empty());
}

TEST(ApiCalls, Rename) {
    ASSERT_TRUE(https_ready);
    {
        const FakeGoogle google({"--refresh-token", "rt-0"});
        Calls calls(google);
        const auto kept = nlohmann::json::parse(R"({"categoryId":"22","title":"old"})");
        EXPECT_TRUE(api_rename_video(calls.service, calls.account, "v1", kept, "Новое"));
        const auto puts = google.log_of("PUT", "/youtube/v3/videos");
        ASSERT_EQ(puts.size(), 1u);
        EXPECT_EQ(puts[0]["query"], "part=snippet");
        EXPECT_EQ(puts[0]["headers"]["content-type"], "application/json; charset=utf-8");
        // The expected body comes from rename_body itself, so this proves only that the call sends
        // that text unchanged.
        EXPECT_EQ(puts[0]["body"], rename_body("v1", kept, "Новое"));
    }
    const FakeGoogle google(
        {"--refresh-token", "rt-0", "--rule",
         R"({"when": "rename", "status": 400, "body": "{\"error\": {\"message\": \"Bad\"}}"})"});
    Calls calls(google);
    EXPECT_EQ(api_rename_video(calls.service, calls.account, "v1", nullptr, "t").error(),
              "Не удалось переименовать: Bad (400)");
}

TEST(ApiCalls, ProblemReportsJoinInTheLog) {
    // Each report also shows a toast: kept here, so no toast window is still being
    // made on the display when the test's process ends.
    std::vector<std::string> toasts;
    // The delivery holds a reference to the local vector, so it has to be replaced before the
    // vector goes out of scope.
    set_toast_delivery([&](ToastRequest toast) { toasts.push_back(toast.text); });
    // The pending text is shared by the whole process; clearing it keeps reports of earlier tests
    // out of the comparison.
    pending_problems.set({});
    report_youtube_problem("A", "Заголовок");
    report_youtube_problem("B", "Заголовок");
    set_toast_delivery({});
    EXPECT_EQ(pending_problems.get(), "A\nB");
    // A toast carries the heading and a pointer to the page, not the report's text, so both toasts
    // read the same.
    EXPECT_EQ(toasts, std::vector<std::string>(2, "Заголовок\nПодробности на странице «Облако»"));
}

}  // namespace
}  // namespace kestrava
