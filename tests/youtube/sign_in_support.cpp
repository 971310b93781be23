/*
 * Plays the browser's part in a sign-in, so that the tests need no real one. The service built
 * here puts the address it would open into a shared slot; a test takes it from there, requests it
 * from the local server and gets back the port and query of the redirect. It then sends that
 * redirect, or a spoiled one, over a plain socket to the listener of the sign-in under test.
 * Failures in these steps are recorded as test failures and give an empty result, so the caller
 * keeps running.
 */
#include "youtube/sign_in_support.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "platform/https_client.h"
#include "platform/unique_fd.h"
#include "support/scratch.h"

namespace kestrava::test {

YouTubeService fake_google_service(const FakeGoogle& google, const std::filesystem::path& key_root,
                                   const BrowserSlot& browser) {
    YouTubeService service;
    service.auth_url = google.url("/o/oauth2/v2/auth");
    service.token_url = google.url("/token");
    service.revoke_url = google.url("/revoke");
    service.api_base = google.base();
    service.ca_file = google.ca_file();
    service.client_id = "cid.apps.example";
    service.client_secret = "secret";
    // The slot is captured by value as a shared pointer, so it lives as long as any copy of this
    // function. Returning true reports a successful launch.
    service.open_browser = [browser](std::string_view url) {
        browser->set(std::string(url));
        return true;
    };
    service.now = [] { return std::chrono::steady_clock::now(); };
    // Pauses return at once while `now` stays the real clock, so a retry costs no test time.
    service.sleep = [](std::chrono::milliseconds) {};
    std::filesystem::create_directories(key_root);
    // A fixed machine id under the test's own folder keeps key protection independent of the
    // computer that runs the tests.
    write_bytes(key_root / "machine-id", "00112233445566778899aabbccddeeff\n");
    service.protect_place = {key_root / "keys", {key_root / "machine-id"}};
    return service;
}

// The sign-in runs on another thread, so the slot is polled every 10 ms until an address appears.
std::string browser_address(const BrowserSlot& browser) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        if (auto url = browser->get()) return *url;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

Redirect follow_authorization(const FakeGoogle& google, const std::string& address) {
    HttpAgent agent({.ca_file = google.ca_file()});
    const auto answer = agent.request({.url = address});
    Redirect redirect;
    if (!answer || answer->header("location") == nullptr) {
        // The result keeps port 0, which a caller can test for.
        ADD_FAILURE() << "no redirect from the stand-in";
        return redirect;
    }
    const std::string& location = *answer->header("location");
    constexpr std::string_view prefix = "http://127.0.0.1:";
    const std::size_t slash = location.find("/?", prefix.size());
    if (!location.starts_with(prefix) || slash == std::string::npos) {
        ADD_FAILURE() << "odd redirect " << location;
        return redirect;
    }
    redirect.port = static_cast<std::uint16_t>(
        std::stoi(location.substr(prefix.size(), slash - prefix.size())));
    redirect.query = location.substr(slash + 2);
    return redirect;
}

// Sending and receiving run side by side, because the listener may answer and close before a slow
// request is complete.
std::string exchange_with_listener(std::uint16_t port, std::string_view bytes,
                                   std::chrono::milliseconds pace) {
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect to the listener";
        return {};
    }
    // The limit holds for each `recv` separately and ends the loop below if the listener stays
    // silent.
    const timeval limit{20, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The whole request goes out in one call. With empty `bytes` nothing is sent, which gives
        // a client that connects and stays silent.
        if (pace.count() == 0) {
            ::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            return;
        }
        for (const char c : bytes) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would
            // otherwise end the test process.
            if (done.load() || ::send(socket.get(), &c, 1, MSG_NOSIGNAL) != 1) return;
            // The pause is cut into 10 ms steps so that `done` is noticed soon, even at a pace of
            // one byte a second.
            for (auto waited = std::chrono::milliseconds(0); waited < pace && !done.load();
                 waited += std::chrono::milliseconds(10)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    });
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(socket.get(), buffer, sizeof buffer, 0);
        // Zero means the listener closed; a negative value is an error or the time limit. Either
        // way the bytes received so far are returned.
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    done.store(true);
    // The writer uses the socket and locals of this function by reference, so it has to end before
    // they go away.
    writer.join();
    return answer;
}

std::string redirect_request(const Redirect& redirect) {
    return fmt::format("GET /?{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nUser-Agent: test\r\n\r\n",
                       redirect.query, redirect.port);
}

Account linked_test_account(std::string_view refresh_token, std::string_view channel) {
    Account account;
    account.client_id = "client";
    account.client_secret = "secret";
    account.refresh_token = refresh_token;
    account.channel = channel;
    account.channel_id = "UC1";
    account.scope = std::string(kManageScope);
    return account;
}

}  // namespace kestrava::test
