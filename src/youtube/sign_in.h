// Linking a YouTube channel through the user's browser (OAuth with PKCE and a loopback
// redirect) and unlinking it with the revocation of the refresh token. The
// YouTubeState members start_sign_in, cancel_sign_in and disconnect live here too.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "youtube/account.h"
#include "youtube/redirect_listener.h"
#include "youtube/service.h"
#include "youtube/youtube_state.h"

namespace kestrava {

inline constexpr std::string_view kNoOAuthClientText =
    "Вход через Google не настроен в этой сборке";

// The authorization page's address with its nine parameters in the provider's order.
std::string authorization_url(std::string_view auth_url, std::string_view client_id,
                              std::string_view redirect_uri, std::string_view state,
                              std::string_view challenge);

// The browser exchange, the token exchange and the channel lookup with the service's
// client; the account (privacy "unlisted") or the error text. The browser's tab gets
// the success page only once the account is complete.
std::expected<Account, std::string> sign_in_browser(const YouTubeService& service,
                                                    const std::atomic<bool>& cancel,
                                                    const ListenerLimits& limits = {});

// The sign-in worker's body: runs sign_in_browser, gives the account `privacy`,
// makes it current and writes youtube.dat unless cancelled, then sends the outcome.
void sign_in_thread(SignInChannel channel, std::string privacy, std::filesystem::path account_path,
                    std::shared_ptr<std::atomic<bool>> cancel, YouTubeService service);

// Asks the provider to revoke the refresh token; the answer and failures are ignored.
void revoke_refresh_token(const YouTubeService& service, const std::string& refresh_token);

// How many revocations started by a disconnect are still running on their threads.
int revocations_running();

}  // namespace kestrava
