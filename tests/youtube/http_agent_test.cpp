/*
 * Exercises HttpAgent over HTTPS against a local fake Google server. The helpers build on each
 * other: agent_for makes an agent that accepts the server's certificate, access_token gets a
 * bearer token with it, and upload_session uses that token to get the address for an upload. The
 * tests then check that an error status is an ordinary answer, while transport failures, limits,
 * stalls and reader failures come back as error texts. The server's log shows what really arrived.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/https_client.h"
#include "tools/fake_google_server.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;
using test::FakeGoogle;

// The options come by value, so a test's limits are kept and only the certificate file is
// overwritten. Without that file the server's certificate is not accepted, as the last test shows.
HttpAgent agent_for(const FakeGoogle& google, HttpAgentOptions options = {}) {
    options.ca_file = google.ca_file();
    return HttpAgent(std::move(options));
}

// The refresh token in the body must match the --refresh-token option of the callers' servers. The
// result already has the "Bearer " prefix, ready for an Authorization header.
std::string access_token(HttpAgent& agent, const FakeGoogle& google) {
    auto answer = agent.request({.method = "POST",
                                 .url = google.url("/token"),
                                 .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                                 .body = "refresh_token=rt-0&grant_type=refresh_token"});
    EXPECT_TRUE(answer) << answer.error();
    return "Bearer " + nlohmann::json::parse(answer->body).at("access_token").get<std::string>();
}

// Starts an upload session of `size` bytes; its address.
std::string upload_session(HttpAgent& agent, const FakeGoogle& google, const std::string& token,
                           std::uint64_t size) {
    auto answer = agent.request(
        {.method = "POST",
         .url = google.url("/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status"),
         .headers = {{"Authorization", token},
                     {"X-Upload-Content-Length", std::to_string(size)},
                     {"Content-Type", "application/json; charset=utf-8"}},
         .body = R"({"snippet":{"title":"t"},"status":{"privacyStatus":"unlisted"}})"});
    EXPECT_TRUE(answer) << answer.error();
    // A failed request and an answer without the header both end up as null here, and the caller
    // then gets an empty address.
    const std::string* location = answer ? answer->header("location") : nullptr;
    EXPECT_NE(location, nullptr);
    return location ? *location : std::string();
}

// A body of `size` bytes made on the fly.
HttpBodyReader pattern_reader(std::uint64_t size) {
    // The position lives inside the mutable lambda, so a reader serves one pass over the body and
    // a new request needs a new one. For a size of 250 and a buffer of 100 the calls return 100,
    // 100, 50 and then 0, which marks the end.
    return [size, given = std::uint64_t{0}](
               std::span<char> buffer) mutable -> std::expected<std::size_t, std::string> {
        // The minimum is taken in 64 bits before narrowing, so a large remainder is not cut off
        // where size_t is smaller.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - given));
        // The pattern follows the position in the whole body, not in the buffer, so it runs on
        // across calls: byte 250 is 250 and byte 251 is 0 again.
        for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<char>((given + i) % 251);
        given += n;
        return n;
    };
}

TEST(HttpAgent, ErrorStatusesAndRedirectsComeBackAsAnswers) {
    const FakeGoogle google;
    HttpAgent agent = agent_for(google);
    auto missing = agent.request({.url = google.url("/nothing")});
    // A 404 still holds a value: the agent reports failure only when no answer came, and judging
    // the status is left to the caller.
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ(missing->status, 404);
    EXPECT_NE(missing->body.find("Not Found"), std::string::npos);
    ASSERT_NE(missing->header("content-type"), nullptr);
    EXPECT_EQ(*missing->header("content-type"), "application/json; charset=UTF-8");

    auto redirect = agent.request(
        {.url = google.url("/o/oauth2/v2/auth?redirect_uri=http%3A%2F%2F127.0.0.1%3A9&state=s")});
    ASSERT_TRUE(redirect) << redirect.error();
    // The redirect is handed back and not followed, so the caller can read the code out of the
    // location.
    EXPECT_EQ(redirect->status, 302);
    ASSERT_NE(redirect->header("location"), nullptr);
    EXPECT_TRUE(redirect->header("location")->starts_with("http://127.0.0.1:9/?state=s&code="));
}

TEST(HttpAgent, MethodsHeadersAndBodiesReachThePeerOnOneConnection) {
    const FakeGoogle google({"--refresh-token", "rt-0"});
    HttpAgent agent = agent_for(google);
    // This request takes the first place in the log, so the PUT is entry 1 and the DELETE entry 2.
    const std::string token = access_token(agent, google);
    auto renamed = agent.request(
        {.method = "PUT",
         .url = google.url("/youtube/v3/videos?part=snippet"),
         .headers = {{"Authorization", token}, {"Content-Type", "application/json; charset=utf-8"}},
         .body = R"({"id":"v","snippet":{"title":"Ролик"}})"});
    ASSERT_TRUE(renamed) << renamed.error();
    EXPECT_EQ(renamed->status, 200);
    EXPECT_EQ(nlohmann::json::parse(renamed->body)["snippet"]["title"], "Ролик");
    auto deleted = agent.request({.method = "DELETE",
                                  .url = google.url("/youtube/v3/videos?id=v"),
                                  .headers = {{"Authorization", token}}});
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(deleted->status, 204);
    EXPECT_TRUE(deleted->body.empty());

    const auto log = google.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1]["method"], "PUT");
    // strlen counts bytes, as a content length does: the five Cyrillic letters of the title make
    // ten.
    EXPECT_EQ(log[1]["body_length"], std::strlen(R"({"id":"v","snippet":{"title":"Ролик"}})"));
    EXPECT_EQ(log[2]["method"], "DELETE");
    EXPECT_EQ(log[2]["query"], "id=v");
    for (const auto& entry : log) {
        // An Expect header would have the client wait for an interim answer before it sends a
        // body; none of the three requests may carry one.
        EXPECT_FALSE(entry["headers"].contains("expect"));
        // The same client port in each entry shows that the agent reused its connection for all
        // three requests.
        EXPECT_EQ(entry["client_port"], log[0]["client_port"]) << "one connection for the agent";
    }
}

TEST(HttpAgent, ReaderBodiesAndTheirFailures) {
    const FakeGoogle google({"--refresh-token", "rt-0"});
    HttpAgent agent = agent_for(google);
    const std::string token = access_token(agent, google);
    // The 17 extra bytes, 3145745 in all, keep the body from being a whole number of power-of-two
    // buffers, so the last read is a partial one.
    constexpr std::uint64_t size = 3 * 1024 * 1024 + 17;
    const std::string session = upload_session(agent, google, token, size);
    auto done = agent.request({.method = "PUT",
                               .url = session,
                               .headers = {{"Authorization", token}, {"Content-Type", "video/mp4"}},
                               .reader = pattern_reader(size),
                               .reader_length = size});
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->status, 200);
    // "s1" is the first session this server opened. Only the length is compared here, not the
    // pattern.
    EXPECT_EQ(std::filesystem::file_size(google.upload_file("s1")), size);

    const std::string second = upload_session(agent, google, token, size);
    auto refused =
        agent.request({.method = "PUT",
                       .url = second,
                       .headers = {{"Authorization", token}},
                       .reader = [](std::span<char>) -> std::expected<std::size_t, std::string> {
                           // The reader's own text must come back unchanged as the request's
                           // error, so the caller can tell a cancelled upload from a network
                           // failure.
                           return std::unexpected(std::string("загрузка отменена"));
                       },
                       .reader_length = size});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "загрузка отменена");

    // A reader that ends early never leaves the peer waiting for the rest.
    const std::string third = upload_session(agent, google, token, size);
    auto shorter = agent.request({.method = "PUT",
                                  .url = third,
                                  .headers = {{"Authorization", token}},
                                  .reader = pattern_reader(size / 2),
                                  .reader_length = size});
    ASSERT_FALSE(shorter);
    EXPECT_EQ(shorter.error(), "тело запроса короче объявленного");
}

TEST(HttpAgent, LimitsEndRequests) {
    const FakeGoogle google(
        {"--refresh-token", "rt-0", "--hold-after", "1048576", "--rule",
         R"({"when": "channels", "status": 200, "body": ")" + std::string(200, 'x') + R"("})"});
    // The rule makes the server answer with 200 bytes, twice this agent's limit. Going over the
    // limit is an error, not a shortened body.
    HttpAgent capped = agent_for(google, {.max_answer = 100});
    auto big = capped.request({.url = google.url("/youtube/v3/channels?part=snippet&mine=true")});
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), "ответ длиннее 100 байт");
    HttpAgent standard = agent_for(google);
    EXPECT_EQ(standard.options().max_answer, 4u * 1024 * 1024);

    // The stand-in stops reading after 1 MiB of the body: nothing goes out any more.
    HttpAgent stalled = agent_for(google, {.send_stall = 2s, .receive_stall = 2s});
    const std::string token = access_token(stalled, google);
    // The body has to be far larger than 1 MiB plus what the socket buffers on both sides can
    // hold; a small one would be taken by the system in full and sending would not stall.
    constexpr std::uint64_t size = 64 * 1024 * 1024;
    const std::string session = upload_session(stalled, google, token, size);
    const auto started = std::chrono::steady_clock::now();
    auto held = stalled.request({.method = "PUT",
                                 .url = session,
                                 .headers = {{"Authorization", token}},
                                 .reader = pattern_reader(size),
                                 .reader_length = size});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(), "данные не уходят 2 с");
    // The lower bound leaves 100 ms of slack under the 2 s limit. The upper one is loose for slow
    // machines, yet still shows that the stall limit ended the request.
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 20s);
    google.release("release");
}

TEST(HttpAgent, SilentPeerEndsTheWaitForAnAnswer) {
    const FakeGoogle google({"--refresh-token", "rt-0", "--hold-final"});
    HttpAgent agent = agent_for(google, {.send_stall = 2s, .receive_stall = 2s});
    const std::string token = access_token(agent, google);
    // A body of 1000 bytes goes out at once, so what runs out is the wait for an answer and not
    // the sending. Both limits are 2 s, and only the error text tells which one ended the request.
    const std::string session = upload_session(agent, google, token, 1000);
    auto waited = agent.request({.method = "PUT",
                                 .url = session,
                                 .headers = {{"Authorization", token}},
                                 .body = std::string(1000, 'a')});
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), "нет ответа 2 с");
    google.release("release-final");
}

TEST(HttpAgent, TransportFailuresAreTexts) {
    const FakeGoogle google;
    HttpAgent untrusted;  // the system's store does not know the stand-in's certificate
    auto refused = untrusted.request({.url = google.url("/nothing")});
    ASSERT_FALSE(refused);
    // The wording belongs to the TLS side and may differ between systems, so any text will do.
    EXPECT_FALSE(refused.error().empty());
    HttpAgent plain = agent_for(google);
    auto http = plain.request({.url = "http://127.0.0.1:1/"});
    ASSERT_FALSE(http);
    // The error has to mention the scheme: a bare "Couldn't connect to server" for this closed
    // port would not pass.
    EXPECT_NE(http.error().find("http"), std::string::npos) << http.error();
}

}  // namespace
}  // namespace kestrava
