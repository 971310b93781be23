/*
 * Runs fetch_thumbnail against a fake server and checks what it sends, what it returns and which
 * miss it reports. Each test starts its own FakeGoogle, builds an agent that knows the server's CA
 * file, fetches, and then reads the server's log. The log proves what the returned value cannot:
 * the headers sent, the client's port, the bytes handed over, and requests that must not have
 * happened. Misses come in two kinds: Refused for an address or reply that is turned down,
 * NoAnswer when no complete reply arrives.
 */
#include "youtube/thumbnail_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "jpeg_fixtures.h"
#include "tools/fake_google_server.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;
using test::FakeGoogle;
using Json = nlohmann::json;

HttpAgent agent_for(const FakeGoogle& google) {
    HttpAgentOptions options;
    options.ca_file = google.ca_file();
    return HttpAgent(std::move(options));
}

std::vector<Json> requests_of(const FakeGoogle& google, const std::string& path,
                              const std::string& scheme = "https") {
    std::vector<Json> seen;
    // Entries are taken as non-const so that a match can be moved into the result instead of
    // copied.
    for (Json& entry : google.log()) {
        if (entry["method"] == "GET" && entry["path"] == path && entry["scheme"] == scheme) {
            seen.push_back(std::move(entry));
        }
    }
    return seen;
}

// The thumbnail goes out on an agent that has just sent an API request with the
// token: it carries no credentials, cookies or compression request, and it reuses the
// agent's connection.
TEST(ThumbnailFetch, APlainGetOnTheListsConnection) {
    FakeGoogle google;
    const std::string jpeg = test::solid_jpeg(320, 180);
    google.put_file("/vi/a/mqdefault.jpg", jpeg);
    HttpAgent agent = agent_for(google);
    // This has to come before the fetch: it gives the agent a header that could leak into the next
    // request and a connection that could be reused.
    ASSERT_TRUE(agent.request({.url = google.url("/youtube/v3/channels?part=snippet&mine=true"),
                               .headers = {{"Authorization", "Bearer at-secret"}}}));

    const auto bytes = fetch_thumbnail(agent, google.url("/vi/a/mqdefault.jpg"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, jpeg);
    const auto thumbnail = requests_of(google, "/vi/a/mqdefault.jpg");
    ASSERT_EQ(thumbnail.size(), 1u);
    const Json& headers = thumbnail[0]["headers"];
    for (const char* name : {"authorization", "cookie", "accept-encoding"}) {
        EXPECT_FALSE(headers.contains(name)) << name;
    }
    const auto api = google.log_of("GET", "/youtube/v3/channels");
    ASSERT_EQ(api.size(), 1u);
    // Equal client ports mean that both requests came over one TCP connection; a second connection
    // would have a port of its own.
    EXPECT_EQ(api[0]["client_port"], thumbnail[0]["client_port"]);

    // The scheme is compared without regard to case.
    const std::string upper = "HTTPS" + google.url("/vi/a/mqdefault.jpg").substr(5);
    // Cutting the 5 letters of "https" leaves "://…", so this address differs from the one fetched
    // above only in the case of its scheme.
    EXPECT_TRUE(fetch_thumbnail(agent, upper));
}

struct Miss {
    const char* name;
    Json knob;        // the knob of /vi/x.jpg; null: none
    std::string url;  // "" for the stand-in's /vi/x.jpg
    ThumbnailMiss want;
};

TEST(ThumbnailFetch, WhatGivesNoBody) {
    FakeGoogle google;
    // The redirect's target exists, so following the redirect would return an image and fail the
    // row. A missing target could end in a 404, which counts as Refused too and would hide the
    // mistake.
    google.put_file("/vi/target.jpg", test::solid_jpeg(32, 18));
    const std::string plain = google.plain_base() + "/vi/target.jpg";
    // In the "not TLS" row, cutting the 4 letters of "http" and putting "https" in front aims a
    // TLS handshake at the clear-text listener. In "body stops" 1000 bytes are declared and the
    // reply stalls after 10.
    const std::vector<Miss> cases = {
        {"clear text", nullptr, plain, ThumbnailMiss::Refused},
        {"local file", nullptr, "file:///dev/zero", ThumbnailMiss::Refused},
        {"other scheme", nullptr, "ftp://127.0.0.1/x.jpg", ThumbnailMiss::Refused},
        {"empty", nullptr, "-", ThumbnailMiss::Refused},
        {"redirect", {{"location", google.url("/vi/target.jpg")}}, "", ThumbnailMiss::Refused},
        {"not found", {{"status", 404}, {"body", "no"}}, "", ThumbnailMiss::Refused},
        {"server error", {{"status", 500}}, "", ThumbnailMiss::Refused},
        {"declared longer than 10 MiB",
         {{"length", kThumbnailMaxBytes + 1}, {"body", "x"}},
         "",
         ThumbnailMiss::Refused},
        {"chunked 10 MiB + 1", {{"chunked", kThumbnailMaxBytes + 1}}, "", ThumbnailMiss::Refused},
        {"nobody listening", nullptr, "https://127.0.0.1:1/vi/x.jpg", ThumbnailMiss::NoAnswer},
        {"not TLS", nullptr, "https" + google.plain_base().substr(4) + "/vi/target.jpg",
         ThumbnailMiss::NoAnswer},
        {"no answer", {{"stall", true}}, "", ThumbnailMiss::NoAnswer},
        {"body stops",
         {{"stall_after", 10}, {"length", 1000}, {"body", std::string(1000, 'x')}},
         "",
         ThumbnailMiss::NoAnswer},
    };
    for (const Miss& c : cases) {
        SCOPED_TRACE(c.name);
        google.set_knobs(c.knob.is_null() ? Json::object() : Json{{"/vi/x.jpg", c.knob}});
        // A new agent for each row, so that no connection from the previous row is reused.
        HttpAgent agent = agent_for(google);
        const std::string url = c.url.empty() ? google.url("/vi/x.jpg") : c.url;
        const auto started = std::chrono::steady_clock::now();
        // "-" stands for an empty address, because "" in the table already means the default one.
        // The limit of 1 s ends the stalled rows; the 10 s bound below only has to tell that from
        // hanging.
        const auto bytes = fetch_thumbnail(agent, url == "-" ? "" : url, 1s);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        ASSERT_FALSE(bytes);
        EXPECT_EQ(bytes.error(), c.want);
    }
    // Neither the clear-text listener nor the redirect's target saw a request.
    EXPECT_TRUE(requests_of(google, "/vi/target.jpg", "http").empty());
    EXPECT_TRUE(requests_of(google, "/vi/target.jpg").empty());
}

// A body without a declared length is cut at the cap as it arrives: the stand-in
// cannot hand over much more than the cap before the client goes away.
TEST(ThumbnailFetch, AnEndlessBodyIsCutAtTheCap) {
    FakeGoogle google;
    const std::uint64_t offered = 64ull * 1024 * 1024;
    google.set_knobs({{"/vi/x.jpg", {{"chunked", offered}}}});
    HttpAgent agent = agent_for(google);
    const auto bytes = fetch_thumbnail(agent, google.url("/vi/x.jpg"));
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), ThumbnailMiss::Refused);
    agent = agent_for(google);  // closes the connection
    // Starting at the full offer makes the loop wait for the server's SENT entry, up to 200 × 50
    // ms = 10 s. If none appears, the value stays at 64 MiB and the check against 32 MiB fails.
    std::uint64_t sent = offered;
    for (int i = 0; i < 200 && sent == offered; ++i) {
        for (const Json& entry : google.log_of("SENT", "/vi/x.jpg")) {
            sent = entry["sent"].get<std::uint64_t>();
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_LT(sent, offered / 2);
}

}  // namespace
}  // namespace kestrava
