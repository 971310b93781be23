// The sign-in tests' browser and service: a service aimed at the stand-in for Google
// whose browser launch only notes the address, and the steps a browser takes with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/guarded.h"
#include "tools/fake_google_server.h"
#include "youtube/account.h"
#include "youtube/service.h"

namespace kestrava::test {

// Where the browser was sent.
using BrowserSlot = std::shared_ptr<Guarded<std::optional<std::string>>>;

// A service aimed at `google` with the client "cid.apps.example"/"secret", the key
// place under `key_root`, and a browser launch that fills `browser`.
YouTubeService fake_google_service(const FakeGoogle& google, const std::filesystem::path& key_root,
                                   const BrowserSlot& browser);

// The address the browser was sent to, waiting up to 20 s; empty when none came.
std::string browser_address(const BrowserSlot& browser);

struct Redirect {
    std::uint16_t port = 0;
    std::string query;  // after "/?"
};

// Follows the authorization address at the stand-in to its redirect.
Redirect follow_authorization(const FakeGoogle& google, const std::string& address);

// Sends `bytes` to the listener on 127.0.0.1:`port`, one byte per `pace` when given,
// and returns all it answers until it closes (at most 20 s).
std::string exchange_with_listener(std::uint16_t port, std::string_view bytes,
                                   std::chrono::milliseconds pace = std::chrono::milliseconds(0));

// A browser's GET of the redirect.
std::string redirect_request(const Redirect& redirect);

// A linked account with the management scope, channel id "UC1" and the channel's
// title `channel`, whose refresh token the stand-in was told to know.
Account linked_test_account(std::string_view refresh_token, std::string_view channel);

}  // namespace kestrava::test
