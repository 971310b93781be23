/*
 * Drives the HTTPS client against a loopback server whose routes map a path to either a redirect
 * location or a body. Requests to it carry its address and its CA file together. The tests cover
 * the redirect limit, the refusal of a plain address, and the delivery of a body in pieces up to a
 * cap.
 */
#include "platform/https_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tools/loopback_https_server.h"

namespace kestrava {
namespace {

using nlohmann::json;
using test::LoopbackHttps;

// Routes /r0 → /r1 → … → /r{hops}, which answers "end".
json redirect_chain(const LoopbackHttps& server, int hops) {
    // With 5 hops, /r0 to /r4 redirect and /r5 answers, so a client starting at /r0 follows five
    // redirects.
    json routes = json::object();
    for (int i = 0; i < hops; ++i) {
        routes["/r" + std::to_string(i)] = {{"location", server.url("/r" + std::to_string(i + 1))}};
    }
    routes["/r" + std::to_string(hops)] = {{"body", "end"}};
    return routes;
}

HttpsRequest request_for(const LoopbackHttps& server, const std::string& path) {
    HttpsRequest request;
    request.url = server.url(path);
    request.ca_file = server.ca_file();
    return request;
}

TEST(HttpsClient, FollowsAtMostFiveRedirects) {
    LoopbackHttps server;
    server.set_routes(redirect_chain(server, 5));
    EXPECT_EQ(https_get_text(request_for(server, "/r0")).value_or("failed"), "end");
    // /r5 now redirects as well, so the same start needs a sixth.
    server.set_routes(redirect_chain(server, 6));
    EXPECT_FALSE(https_get_text(request_for(server, "/r0")));
}

TEST(HttpsClient, RefusesPlainHttpWithoutAsking) {
    HttpsRequest request;
    request.url = "http://127.0.0.1:9/";
    const HttpsResult result = https_get(request, [](std::string_view) { return true; });
    EXPECT_EQ(result.failure, HttpsFailure::Transfer);
    EXPECT_EQ(result.status, 0);
}

TEST(HttpsClient, BodyComesInPiecesOfAtMost64KiBAndStopsAtTheCap) {
    LoopbackHttps server;
    // Longer than four pieces of 64 KiB (262144 bytes), so a body handed over whole would fail the
    // check on the largest piece.
    server.set_routes({{"/big", {{"body", std::string(300000, 'k')}}}});
    HttpsRequest request = request_for(server, "/big");
    std::size_t largest = 0;
    std::size_t total = 0;
    const auto count = [&](std::string_view piece) {
        largest = std::max(largest, piece.size());
        total += piece.size();
        return true;
    };
    ASSERT_TRUE(https_get(request, count).ok());
    EXPECT_EQ(total, 300000u);
    EXPECT_LE(largest, 65536u);

    request.max_body = 299999;
    // Captured by reference, the counter would still hold the first transfer's 300000.
    total = 0;
    const HttpsResult capped = https_get(request, count);
    EXPECT_EQ(capped.failure, HttpsFailure::BodyTooLong);
    EXPECT_LE(total, 299999u);
}

}  // namespace
}  // namespace kestrava
