/*
 * These tests run the update check against a loopback HTTPS server and look at what it leaves
 * behind: an offer in a slot, a wake-up of the loop and toasts. Most cases call
 * update_check_thread directly, so it runs to its end on the test's own thread and the results can
 * be read right after it returns. options_for routes the callbacks into a Seen object, and release
 * builds the JSON answer. The last two tests go through start_update_check, which decides whether
 * a thread is started at all.
 */
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/loopback_https_server.h"
#include "update/release.h"

namespace kestrava {
namespace {

using nlohmann::json;
using test::LoopbackHttps;

// Has the length of a SHA-256 digest in hex, so the line that release adds to the body has the
// expected shape.
const std::string kDigits(64, 'a');
const std::string kLatest(kLatestReleasePath);

// The tag carries a leading v and the body ends in a digest line. The first test expects "1.1.0"
// and the bare notes, so both must be stripped on the way into UpdateInfo.
json release(const LoopbackHttps& server, std::string notes = "Быстрее.") {
    return json{{"tag_name", "v1.1.0"},
                {"body", notes + "\nSHA-256: " + kDigits},
                {"assets", json::array({json{{"name", "Kestrava-Setup-1.1.0.run"},
                                             {"browser_download_url", server.url("/Setup.run")},
                                             {"size", 4096}}})}};
}

// What one check left behind.
struct Seen {
    // The counter and the list are unsynchronised, which holds as long as the check runs on the
    // test's own thread.
    HandoverSlot<UpdateInfo> slot;
    int wakes = 0;
    std::vector<std::pair<ToastKind, std::string>> toasts;
};

// The callbacks keep a reference to seen and the options keep a pointer to its slot, so seen must
// outlive the check that uses them.
UpdateCheckOptions options_for(const LoopbackHttps& server, Seen& seen, bool hidden) {
    UpdateCheckOptions options;
    options.endpoint = UpdateEndpoint{server.base(), server.ca_file()};
    options.window_hidden = [hidden] { return hidden; };
    options.toast = [&seen](ToastKind kind, std::string text) {
        seen.toasts.emplace_back(kind, std::move(text));
    };
    options.request_pass = [&seen] { ++seen.wakes; };
    options.slot = &seen.slot;
    return options;
}

TEST(UpdateCheck, NewerReleaseFillsTheSlotAndWakesTheLoopOnce) {
    LoopbackHttps server;
    server.set_routes({{kLatest, {{"body", release(server).dump()}}}});
    Seen seen;
    update_check_thread(options_for(server, seen, false));

    const auto info = seen.slot.take();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "1.1.0");
    EXPECT_EQ(info->notes, "Быстрее.");
    EXPECT_EQ(info->download_url, server.url("/Setup.run"));
    EXPECT_EQ(info->size, 4096u);
    EXPECT_EQ(seen.wakes, 1);
    EXPECT_TRUE(seen.toasts.empty());  // the window shows the offer itself
    // One exact request also rules out a retry or an early fetch of the installer.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"GET " + kLatest});
}

TEST(UpdateCheck, HiddenWindowGetsOneInfoToast) {
    LoopbackHttps server;
    server.set_routes({{kLatest, {{"body", release(server).dump()}}}});
    Seen seen;
    update_check_thread(options_for(server, seen, true));

    ASSERT_EQ(seen.toasts.size(), 1u);
    EXPECT_EQ(seen.toasts[0].first, ToastKind::Info);
    EXPECT_EQ(seen.toasts[0].second, "Доступна версия 1.1.0\nОткройте Kestrava, чтобы обновиться");
    EXPECT_TRUE(seen.slot.take());
    EXPECT_EQ(seen.wakes, 1);
}

TEST(UpdateCheck, FollowsAnHttpsRedirect) {
    LoopbackHttps server;
    // The first route answers with only a location, so the release can come from nowhere but the
    // second request.
    server.set_routes({{kLatest, {{"location", server.url("/moved")}}},
                       {"/moved", {{"body", release(server).dump()}}}});
    Seen seen;
    update_check_thread(options_for(server, seen, false));
    EXPECT_TRUE(seen.slot.take());
}

struct FailingAnswer {
    std::string name;
    // Takes the server because the release body has to contain that server's own address.
    std::function<json(const LoopbackHttps&)> route;  // for the release path; null: none
    bool trust_server = true;
};

void PrintTo(const FailingAnswer& c, std::ostream* out) { *out << c.name; }

class UpdateCheckFailure : public ::testing::TestWithParam<FailingAnswer> {};

TEST_P(UpdateCheckFailure, LeavesNoTrace) {
    LoopbackHttps server;
    json routes = json::object();
    if (GetParam().route) routes[kLatest] = GetParam().route(server);
    server.set_routes(routes);
    Seen seen;
    // The window counts as hidden, the state in which a found release raises a toast, so an empty
    // toast list means something here.
    UpdateCheckOptions options = options_for(server, seen, true);
    // Without the CA file the loopback certificate has nothing to vouch for it.
    if (!GetParam().trust_server) options.endpoint.ca_file.clear();
    update_check_thread(options);

    EXPECT_FALSE(seen.slot.take());
    EXPECT_EQ(seen.wakes, 0);
    EXPECT_TRUE(seen.toasts.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateCheckFailure,
    ::testing::Values(FailingAnswer{"not found", nullptr},
                      FailingAnswer{"server error",
                                    [](const LoopbackHttps& s) {
                                        // The body is a valid newer release, so the status alone
                                        // must make the check give up.
                                        return json{{"status", 500}, {"body", release(s).dump()}};
                                    }},
                      FailingAnswer{"not JSON",
                                    [](const LoopbackHttps&) {
                                        return json{{"body", "<html>"}};
                                    }},
                      FailingAnswer{
                          "2 MiB answer",
                          [](const LoopbackHttps& s) {
                              // 2 << 20 is 2097152 bytes of notes in otherwise valid JSON, so size
                              // is the sole ground for refusal.
                              return json{{"body", release(s, std::string(2 << 20, 'x')).dump()}};
                          }},
                      FailingAnswer{"untrusted certificate",
                                    [](const LoopbackHttps& s) {
                                        return json{{"body", release(s).dump()}};
                                    },
                                    false},
                      FailingAnswer{"redirect to http", [](const LoopbackHttps&) {
                                        return json{{"location", "http://127.0.0.1:9/latest"}};
                                    }}));

TEST(UpdateCheck, ServerThatNeverAnswersIsLeftWithinTheTimeLimit) {
    LoopbackHttps server;
    server.set_routes({{kLatest, {{"never", true}}}});
    Seen seen;
    const auto started = std::chrono::steady_clock::now();
    update_check_thread(options_for(server, seen, false));
    // The limit belongs to the check itself; 25 seconds is the ceiling it must stay under.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
    EXPECT_FALSE(seen.slot.take());
}

int thread_count() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The label is 8 characters long, so substr(8) starts at the blank before the number,
        // which stoi skips.
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    }
    return -1;
}

TEST(StartUpdateCheck, BuildWithoutServerStartsNoThread) {
    EXPECT_TRUE(builtin_update_endpoint().base.empty());  // the default build names none
    const int before = thread_count();
    UpdateCheckOptions options;  // the built-in endpoint
    options.request_pass = [] { ADD_FAILURE() << "a check ran"; };
    EXPECT_FALSE(start_update_check(options));
    EXPECT_EQ(thread_count(), before);
}

TEST(StartUpdateCheck, BuildWithServerAsksItOnAThreadOfItsOwn) {
    LoopbackHttps server;
    server.set_routes({{kLatest, {{"body", release(server).dump()}}}});
    auto seen = std::make_shared<Seen>();
    UpdateCheckOptions options = options_for(server, *seen, false);
    // The callback holds its own share of the flag, which therefore stays valid even if an
    // assertion ends the test early.
    auto woken = std::make_shared<std::atomic<bool>>(false);
    options.request_pass = [woken] { woken->store(true); };
    ASSERT_TRUE(start_update_check(options));
    // Polls up to 300 times at 100 ms, so a check that never reports fails the test after about 30
    // seconds.
    for (int i = 0; i < 300 && !woken->load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(woken->load());
    // Read straight after the wake-up, so the slot must be filled before request_pass is called.
    EXPECT_TRUE(seen->slot.take());
}

}  // namespace
}  // namespace kestrava
