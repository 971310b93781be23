/*
 * Tests the browser sign-in from the opened address to the stored account, and the way back
 * through disconnecting. The first group calls `sign_in_browser` directly on a second thread while
 * the test plays the browser, then checks the page shown, the returned account and the requests
 * that reached the local server. The second group goes through `YouTubeState`, whose worker leaves
 * its result in a channel until `pump` takes it over, so a test must pump before it looks at the
 * account or the error. `SignInHome` resets the process-wide account and cloud index that these
 * tests share.
 */
#include "youtube/sign_in.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/https_client.h"
#include "support/scratch.h"
#include "youtube/api.h"
#include "youtube/cloud_index.h"
#include "youtube/process_wide.h"
#include "youtube/sign_in_support.h"
#include "youtube/uploaded_videos.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::BrowserSlot;
using test::FakeGoogle;
using test::ScratchDir;

// Https requests from the tests' own threads need libcurl's global set-up first.
const bool https_ready = (start_https_layer(), true);

BrowserSlot new_browser() { return std::make_shared<Guarded<std::optional<std::string>>>(); }

std::string not_found() { return std::string(kNotFoundAnswer); }

// The page part of an answer.
std::string page_of(const std::string& answer) {
    // The first blank line ends the headers. An answer without one gives an empty page.
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// Sends a series of unfit requests to one waiting sign-in, each of which must get the not-found
// answer and leave the attempt running. The proper redirect comes last and must still succeed,
// which shows that none of them used up the attempt or blocked the listener.
TEST(SignIn, ListenerAnswersOnlyTheAttemptsRedirect) {
    ASSERT_TRUE(https_ready);
    const FakeGoogle google;
    const ScratchDir dir;
    const BrowserSlot browser = new_browser();
    const YouTubeService service = test::fake_google_service(google, dir.path(), browser);
    std::atomic<bool> cancel{false};
    auto signing = std::async(std::launch::async, [&] { return sign_in_browser(service, cancel); });
    const test::Redirect redirect =
        test::follow_authorization(google, test::browser_address(browser));
    // Port 0 means that no usable redirect came, and the rows below would have nowhere to connect.
    ASSERT_NE(redirect.port, 0);
    const std::string host = fmt::format("Host: 127.0.0.1:{}\r\n", redirect.port);
    const std::string state = *query_param(redirect.query, "state");

    struct Row {
        const char* what;
        std::string bytes;
        std::chrono::milliseconds pace{0};
        // The least time the exchange has to take, for rows where the listener must first wait for
        // more input.
        std::chrono::milliseconds at_least{0};
    };
    // Most rows take the genuine query and spoil one thing, so a refusal can be traced to that
    // thing. The slow row has well over 40 bytes and would need more than 40 s to send, so an
    // answer within 8 s shows that the listener gave up on it. In the last row a correct state
    // follows a wrong one and must not rescue the request.
    const std::vector<Row> rows = {
        {"icon", "GET /favicon.ico HTTP/1.1\r\n" + host + "\r\n"},
        {"wrong state", "GET /?state=0000&code=x HTTP/1.1\r\n" + host + "\r\n"},
        {"right state on another path",
         "GET /cb?" + redirect.query + " HTTP/1.1\r\n" + host + "\r\n"},
        {"another host", "GET /?" + redirect.query + " HTTP/1.1\r\nHost: evil.example\r\n\r\n"},
        {"post", "POST /?" + redirect.query + " HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n"},
        {"silent client", "", 0ms, 4000ms},
        {"9 KiB without a blank line",
         "GET /?" + redirect.query + " HTTP/1.1\r\n" + host + "X: " + std::string(9 * 1024, 'a')},
        {"one byte a second", "GET /?" + redirect.query + " HTTP/1.1\r\n" + host + "\r\n", 1000ms,
         4000ms},
        {"state twice, first wrong",
         "GET /?state=0000&" + redirect.query + " HTTP/1.1\r\n" + host + "\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto started = std::chrono::steady_clock::now();
        // The whole answer is compared, headers included, so refusals cannot be told apart by the
        // client.
        EXPECT_EQ(test::exchange_with_listener(redirect.port, row.bytes, row.pace), not_found());
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_GE(took, row.at_least);
        EXPECT_LT(took, 8s);
        // A zero wait just asks whether the worker is still running. If it had ended, the
        // remaining rows would have no listener to talk to.
        ASSERT_EQ(signing.wait_for(0ms), std::future_status::timeout) << "the sign-in ended";
    }
    const std::string page =
        page_of(test::exchange_with_listener(redirect.port, test::redirect_request(redirect)));
    const auto account = signing.get();
    ASSERT_TRUE(account) << account.error();
    EXPECT_EQ(page, sign_in_page_body(kSignInDonePage));
    EXPECT_EQ(account->channel_id, "UC1");
    EXPECT_EQ(state.size(), 32u);
}

struct Ending {
    const char* what;
    std::vector<std::string> options;
    // Holds either a value or an error, and the test picks its checks by which of the two is
    // present, whatever the text is.
    std::expected<std::string, std::string> outcome;  // the channel id, or the error text
    std::string_view page;
    // Alters the service before the sign-in starts; left empty when the server's options are
    // enough.
    std::function<void(YouTubeService&)> change = {};
};

TEST(SignIn, Endings) {
    ASSERT_TRUE(https_ready);
    // Failures at the token request and the channel lookup also expect the failure page. The
    // listener therefore has to finish those requests before it answers the browser.
    const std::vector<Ending> endings = {
        {"access denied",
         {"--auth-error", "access_denied"},
         std::unexpected("Вход отменён"),
         kSignInFailedPage},
        {"neither code nor error",
         {"--auth-error", ""},
         std::unexpected("Google вернул ошибку: "),
         kSignInFailedPage},
        {"escaped code", {"--code", "a%2Fb+c"}, "UC1", kSignInDonePage},
        {"no refresh token",
         {"--no-refresh-token"},
         std::unexpected("Google не выдал ключ обновления"),
         kSignInFailedPage},
        {"no access token",
         {"--no-access-token"},
         std::unexpected("Google не выдал доступ"),
         kSignInFailedPage},
        {"no channel",
         {"--no-channel"},
         std::unexpected("У этого аккаунта Google нет канала YouTube"),
         kSignInFailedPage},
        {"a title without an id", {"--channel-id", ""}, "", kSignInDonePage},
        {"token endpoint fails",
         {"--rule", R"({"when": "token", "status": 500})"},
         std::unexpected("ошибка Google 500"),
         kSignInFailedPage},
        {"channel lookup refused",
         {"--rule",
          R"({"when": "channels", "status": 403, "body": "{\"error\": {\"message\": \"No\"}}"})"},
         std::unexpected("No (403)"),
         kSignInFailedPage},
        {"token endpoint unreachable",
         {},
         std::unexpected("нет связи с Google: "),
         kSignInFailedPage,
         [](YouTubeService& s) { s.token_url = "https://127.0.0.1:1/token"; }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.what);
        const FakeGoogle google(ending.options);
        const ScratchDir dir;
        const BrowserSlot browser = new_browser();
        YouTubeService service = test::fake_google_service(google, dir.path(), browser);
        if (ending.change) ending.change(service);
        std::atomic<bool> cancel{false};
        auto signing =
            std::async(std::launch::async, [&] { return sign_in_browser(service, cancel); });
        const auto redirect = test::follow_authorization(google, test::browser_address(browser));
        const std::string answer =
            test::exchange_with_listener(redirect.port, test::redirect_request(redirect));
        const auto account = signing.get();
        // A failed sign-in is also answered with 200; the page text alone tells the user how it
        // went.
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
        EXPECT_EQ(page_of(answer), sign_in_page_body(ending.page));
        if (ending.outcome) {
            ASSERT_TRUE(account) << account.error();
            EXPECT_EQ(account->channel_id, *ending.outcome);
            EXPECT_EQ(account->channel, "Канал");
            EXPECT_EQ(account->refresh_token, "rt-1");
            EXPECT_EQ(account->client_id, "cid.apps.example");
            EXPECT_EQ(account->client_secret, "secret");
            EXPECT_EQ(account->scope, "https://www.googleapis.com/auth/youtube");
            EXPECT_EQ(account->privacy, "unlisted");
        } else {
            ASSERT_FALSE(account);
            // The connection error ends in a detail that depends on the network layer, so for that
            // row the beginning is enough. The other errors must match in full.
            EXPECT_TRUE(account.error().starts_with(ending.outcome.error())) << account.error();
            if (ending.outcome.error() != "нет связи с Google: ") {
                EXPECT_EQ(account.error(), ending.outcome.error());
            }
        }
    }
}

// The code arrives as "a%2Fb+c", which decodes to "a/b c" and must be encoded again as
// "a%2Fb%20c". Passing it on undecoded would turn the percent sign into "%25".
TEST(SignIn, TokenRequestCarriesTheDecodedCodeAndTheVerifier) {
    ASSERT_TRUE(https_ready);
    const FakeGoogle google({"--code", "a%2Fb+c"});
    const ScratchDir dir;
    const BrowserSlot browser = new_browser();
    const YouTubeService service = test::fake_google_service(google, dir.path(), browser);
    std::atomic<bool> cancel{false};
    auto signing = std::async(std::launch::async, [&] { return sign_in_browser(service, cancel); });
    const auto redirect = test::follow_authorization(google, test::browser_address(browser));
    test::exchange_with_listener(redirect.port, test::redirect_request(redirect));
    // Waits for the worker to finish, so that the server's log is complete when it is read below.
    ASSERT_TRUE(signing.get());
    const auto tokens = google.log_of("POST", "/token");
    ASSERT_EQ(tokens.size(), 1u);
    const std::string body = tokens[0]["body"];
    // The redirect address must name the very port the listener used. The comparison stops at
    // "code_verifier=", because the value after it is not fixed by the test.
    EXPECT_TRUE(body.starts_with(
        fmt::format("code=a%2Fb%20c&client_id=cid.apps.example&client_secret=secret&redirect_uri="
                    "http%3A%2F%2F127.0.0.1%3A{}&grant_type=authorization_code&code_verifier=",
                    redirect.port)))
        << body;
    const auto lookups = google.log_of("GET", "/youtube/v3/channels");
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0]["query"], "part=snippet&mine=true");
    // Shows that the access token from the first answer is used for the lookup.
    EXPECT_EQ(lookups[0]["headers"]["authorization"], "Bearer at-1");
}

// A client state in a scratch data folder, aimed at a stand-in.
struct SignInHome {
    // `dir` and `browser` must stay above `service`, whose initializer uses both.
    ScratchDir dir;
    BrowserSlot browser = new_browser();
    fs::path dat = dir / "data" / "youtube.dat";
    YouTubeService service;

    explicit SignInHome(const FakeGoogle& google)
        : service(test::fake_google_service(google, dir / "home", browser)) {
        fs::create_directories(dir / "data");
        // These values belong to the process and would otherwise carry an account or channel
        // entries over from an earlier test.
        cloud_index.lock()->clear();
        cloud_index_path.set(std::nullopt);
        current_account.set(std::nullopt);
    }
    // Uses the service as it is at the time of the call, so a test changes `service` first and
    // loads afterwards.
    YouTubeState load() const { return YouTubeState::load(dat, service); }
};

// Pumps until the sign-in is no longer pending (at most 20 s).
void pump_until_settled(YouTubeState& state) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (state.signing_in() && std::chrono::steady_clock::now() < until) {
        state.pump();
        std::this_thread::sleep_for(20ms);
    }
}

TEST(SignIn, CancelWhileWaitingEndsTheWorkerAndStoresNothing) {
    ASSERT_TRUE(https_ready);
    const FakeGoogle google;
    SignInHome home(google);
    YouTubeState state = home.load();
    state.start_sign_in();
    ASSERT_TRUE(state.signing_in());
    // The test keeps its own handle to the channel, because it watches the worker's last message
    // after the state has let go of the attempt.
    const SignInChannel channel = *state.sign_in;
    // An address in the slot shows that the worker has got past opening the browser, so the cancel
    // hits it while it waits.
    ASSERT_FALSE(test::browser_address(home.browser).empty());
    const auto cancelled = std::chrono::steady_clock::now();
    state.cancel_sign_in();
    // The state stops waiting at once, while the worker may need a moment longer to end.
    EXPECT_FALSE(state.signing_in());
    while (!channel->lock()->has_value() && std::chrono::steady_clock::now() - cancelled < 10s) {
        std::this_thread::sleep_for(5ms);
    }
    // The loop above allows 10 s so that a slow worker still delivers its message; the real demand
    // is to notice the cancel within 1.5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 1500ms);
    const auto message = channel->get();
    // Two layers are checked: a message has arrived, and it holds an error rather than an account.
    ASSERT_TRUE(message && !*message);
    EXPECT_EQ(message->error(), "Вход отменён");
    EXPECT_FALSE(fs::exists(home.dat));
    EXPECT_FALSE(current_account.get());
}

TEST(SignIn, CancelAfterTheWorkerCommittedIsTooLate) {
    ASSERT_TRUE(https_ready);
    const FakeGoogle google;
    SignInHome home(google);
    YouTubeState state = home.load();
    state.set_privacy("private");  // not connected: nothing
    // Chosen before any account exists; the account created below must take it over in place of
    // "unlisted".
    state.privacy_when_disconnected = "private";
    state.start_sign_in();
    const SignInChannel channel = *state.sign_in;
    const auto redirect = test::follow_authorization(google, test::browser_address(home.browser));
    test::exchange_with_listener(redirect.port, test::redirect_request(redirect));
    const auto until = std::chrono::steady_clock::now() + 20s;
    // Waits for the worker's result without pumping. This sets up the narrow moment in which the
    // sign-in has succeeded but the state does not know it yet.
    while (!channel->lock()->has_value() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    state.cancel_sign_in();
    // The result is already in the channel, so the cancel changes nothing and the attempt stays
    // pending until `pump` collects it.
    EXPECT_TRUE(state.signing_in());
    state.pump();
    ASSERT_TRUE(state.account);
    EXPECT_EQ(state.account->channel_id, "UC1");
    EXPECT_EQ(state.account->privacy, "private");
    // The account must be the same in the file, in the state and in the process-wide value.
    EXPECT_EQ(read_account_file(home.dat, home.service.protect_place), state.account);
    EXPECT_EQ(current_account.get(), state.account);
}

TEST(SignIn, TimeLimitAndMissingClient) {
    ASSERT_TRUE(https_ready);
    const FakeGoogle google;
    SignInHome home(google);
    // Atomic because the worker reads the shift while the test changes it, and shared so that each
    // copy of the clock function sees the same value.
    auto shift = std::make_shared<std::atomic<int>>(0);
    const auto base = std::chrono::steady_clock::now();
    // Real time does not enter this clock, so the limit can be tested to the second: 300 is still
    // allowed and 301 is not.
    home.service.now = [shift, base] { return base + std::chrono::seconds(shift->load()); };
    YouTubeState state = home.load();
    state.start_sign_in();
    // Makes sure the attempt is under way before the clock jumps.
    ASSERT_FALSE(test::browser_address(home.browser).empty());
    shift->store(300);
    // Gives the worker real time to look at the new clock value; without it the next check could
    // pass merely because the worker had not looked yet.
    std::this_thread::sleep_for(300ms);
    state.pump();
    EXPECT_TRUE(state.signing_in()) << "exactly 300 s is not past the limit";
    shift->store(301);
    pump_until_settled(state);
    EXPECT_FALSE(state.signing_in());
    EXPECT_EQ(state.error_text, "Вход не завершён за 5 минут");

    home.service.client_id.clear();
    YouTubeState unconfigured = home.load();
    unconfigured.start_sign_in();
    pump_until_settled(unconfigured);
    EXPECT_EQ(unconfigured.error_text, kNoOAuthClientText);
    // Covers both attempts: in the first nobody followed the browser address, and the second must
    // stop before it contacts the server.
    EXPECT_TRUE(google.log().empty());
}

TEST(SignIn, BrowserThatCannotStart) {
    const FakeGoogle google;
    SignInHome home(google);
    home.service.open_browser = [](std::string_view) { return false; };
    std::atomic<bool> cancel{false};
    // Called directly on the test's thread, since the sign-in must return by itself when the
    // launch reports failure.
    EXPECT_EQ(sign_in_browser(home.service, cancel).error(),
              "Не удалось открыть браузер для входа: выберите браузер по умолчанию в настройках "
              "системы");
}

struct Leaving {
    const char* what;
    std::optional<Account> account;
    // Disconnecting fills in the channel of entries that have none. Entry "a" starts without one
    // and changes, while "b" and "c" start with "X" and "T" and must keep them.
    std::vector<std::string> list_after;  // channels of entries "a", "b", "c"
};

TEST(SignIn, Disconnect) {
    ASSERT_TRUE(https_ready);
    const Account titled{"c", "s", "rt-9", "T", "private", "", "C"};
    // Keeps the title "T" and loses just the channel id, so the empty entry has to fall back to
    // the title.
    Account untitled = titled;
    untitled.channel_id.clear();
    const std::vector<Leaving> rows = {
        {"channel id and title", titled, {"C", "X", "T"}},
        {"title only", untitled, {"T", "X", "T"}},
        {"not connected", std::nullopt, {"", "X", "T"}},
    };
    for (const Leaving& row : rows) {
        SCOPED_TRACE(row.what);
        const FakeGoogle google;
        SignInHome home(google);
        const fs::path list_path = uploaded_videos_path(home.dat);
        const fs::path cloud_path = cloud_file_path(home.dat);
        // Both files have to be in place before `load`. They hold the same three videos, one keyed
        // by path and the other by video id, and must end up with the same channels.
        test::write_bytes(list_path, serialize_uploaded_videos({{"/v/a.mp4", {"a", "", false}},
                                                                {"/v/b.mp4", {"b", "X", false}},
                                                                {"/v/c.mp4", {"c", "T", false}}}));
        test::write_bytes(cloud_path, serialize_cloud_index({{"a", ""}, {"b", "X"}, {"c", "T"}}));
        if (row.account) {
            ASSERT_TRUE(write_account_file(*row.account, home.dat, home.service.protect_place));
        } else {
            // A file that does not yield an account; disconnecting must remove it all the same.
            test::write_bytes(home.dat, "left from before");
        }
        YouTubeState state = home.load();
        ASSERT_EQ(state.account.has_value(), row.account.has_value());
        UploadJob finished;
        finished.path = "/v/done.mp4";
        finished.state->set({UploadPhase::Done, "https://youtu.be/d"});
        UploadJob running;
        running.path = "/v/running.mp4";
        // One finished and one unfinished upload: disconnecting drops the finished one and must
        // leave the other in the list.
        state.jobs = {finished, running};

        state.disconnect();
        EXPECT_FALSE(state.account);
        EXPECT_FALSE(current_account.get());
        EXPECT_FALSE(fs::exists(home.dat));
        ASSERT_EQ(state.jobs.size(), 1u);
        EXPECT_EQ(state.jobs[0].path, "/v/running.mp4");
        const auto list = deserialize_uploaded_videos(test::read_bytes(list_path));
        ASSERT_TRUE(list) << list.error();
        const auto cloud = deserialize_cloud_index(test::read_bytes(cloud_path));
        ASSERT_TRUE(cloud) << cloud.error();
        const char* ids[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(list->at(fmt::format("/v/{}.mp4", ids[i])).channel, row.list_after[i]);
            EXPECT_EQ(cloud->at(ids[i]), row.list_after[i]);
        }
        if (row.account) {
            // The account's choice of privacy outlives the account.
            EXPECT_EQ(state.privacy_when_disconnected, "private");
            // The revocation runs on a thread of its own after `disconnect` returns, so its
            // request is polled for. Both loops share this one deadline.
            const auto until = std::chrono::steady_clock::now() + 20s;
            while (google.log_of("POST", "/revoke").empty() &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(20ms);
            }
            const auto revoked = google.log_of("POST", "/revoke");
            ASSERT_EQ(revoked.size(), 1u);
            EXPECT_EQ(revoked[0]["body"], "token=rt-9");
            // The revocation's thread ends before the next row and the process.
            while (revocations_running() != 0 && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(20ms);
            }
            // The server of this row is destroyed at the end of the loop body, so a revocation
            // still running would lose the server it talks to.
            EXPECT_EQ(revocations_running(), 0);
        } else {
            // Allows time for an unwanted revocation to reach the server before its log is
            // checked.
            std::this_thread::sleep_for(300ms);
            EXPECT_TRUE(google.log().empty());
        }
    }
}

}  // namespace
}  // namespace kestrava
