/*
 * Connects and disconnects a YouTube account. start_sign_in() launches sign_in_thread(), which
 * runs sign_in_browser(): listener, browser, redirect, then the token and channel requests of
 * finish_sign_in(). The result reaches the state through a shared channel, and the sign_in_commit
 * mutex decides whether a cancel or the stored account comes first. disconnect() marks unowned
 * videos with the leaving account, revokes its token on a detached thread and removes the account
 * file.
 */
#include "youtube/sign_in.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "youtube/api.h"
#include "youtube/cloud_index.h"
#include "youtube/pkce.h"
#include "youtube/process_wide.h"
#include "youtube/worker_thread.h"

namespace kestrava {

namespace {

// Raised before a revocation thread starts and lowered when it ends or fails to start.
std::atomic<int> g_revocations{0};

// The timeout text in RedirectListener::wait() names 5 minutes, so the two must change together.
constexpr auto kSignInTime = std::chrono::seconds(300);
constexpr std::string_view kPrepareFailed = "не удалось подготовить вход";

// A sign-in worker's commit (cancel check, current account, youtube.dat, message) and
// the cancel of a sign-in exclude each other: a cancel either comes first, and the
// worker stores nothing, or finds the message already there.
std::mutex sign_in_commit;

std::chrono::steady_clock::time_point service_now(const YouTubeService& service) {
    return service.now ? service.now() : std::chrono::steady_clock::now();
}

// The outcome of a redirect that carried no code.
std::string refusal_text(const RedirectCall& call) {
    // access_denied is OAuth's code for a user who declined, so it reads like a cancel rather than
    // an error.
    if (call.error && *call.error == "access_denied") return "Вход отменён";
    return fmt::format("Google вернул ошибку: {}", call.error.value_or(""));
}

// The token exchange and the channel lookup after the browser brought a code.
std::expected<Account, std::string> finish_sign_in(const YouTubeService& service,
                                                   const std::string& code,
                                                   const std::string& redirect_uri,
                                                   const std::string& verifier) {
    // The code is exchanged with the same redirect_uri and the verifier behind the challenge that
    // went into the browser's address; Google refuses the exchange if either differs.
    HttpAgent token_agent = new_api_agent(service);
    const auto tokens = read_api_json(token_agent.request(
        form_request(service.token_url, {{"code", code},
                                         {"client_id", service.client_id},
                                         {"client_secret", service.client_secret},
                                         {"redirect_uri", redirect_uri},
                                         {"grant_type", "authorization_code"},
                                         {"code_verifier", verifier}})));
    if (!tokens) return std::unexpected(tokens.error());
    // Treats a missing key, a wrong type and a non-object alike, so an unexpected answer becomes
    // an error text below instead of a JSON exception.
    const auto text_of = [](const nlohmann::json& value,
                            std::string_view key) -> std::optional<std::string> {
        if (!value.is_object()) return std::nullopt;
        const auto found = value.find(key);
        if (found == value.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    const auto refresh_token = text_of(*tokens, "refresh_token");
    // The account stores this token and not the short-lived access token, so a sign-in without it
    // would be of no lasting use.
    if (!refresh_token) return std::unexpected(std::string("Google не выдал ключ обновления"));
    const std::string scope = text_of(*tokens, "scope").value_or("");
    const auto access_token = text_of(*tokens, "access_token");
    if (!access_token) return std::unexpected(std::string("Google не выдал доступ"));

    HttpAgent lookup_agent = new_api_agent(service);
    const auto channels = read_api_json(lookup_agent.request(
        {.method = "GET",
         .url = service.api_base + "/youtube/v3/channels?part=snippet&mine=true",
         .headers = {{"Authorization", "Bearer " + *access_token}}}));
    if (!channels) return std::unexpected(channels.error());
    nlohmann::json first;
    if (channels->is_object()) {
        const auto items = channels->find("items");
        if (items != channels->end() && items->is_array() && !items->empty()) first = (*items)[0];
    }
    // find() is called only on an object; for anything else the end iterator stands in, and the
    // next line tests is_object() again before comparing.
    const auto snippet = first.is_object() ? first.find("snippet") : first.end();
    const auto title =
        first.is_object() && snippet != first.end() ? text_of(*snippet, "title") : std::nullopt;
    if (!title) return std::unexpected(std::string("У этого аккаунта Google нет канала YouTube"));

    Account account;
    account.client_id = service.client_id;
    account.client_secret = service.client_secret;
    account.refresh_token = *refresh_token;
    account.channel = *title;
    // A starting value; sign_in_thread() replaces it with the privacy chosen for this attempt.
    account.privacy = std::string(kDefaultPrivacy);
    account.scope = scope;
    account.channel_id = text_of(first, "id").value_or("");
    return account;
}

}  // namespace

// Offline access with forced consent makes Google issue a refresh token even to a user who agreed
// before, and finish_sign_in() requires one. The state and challenge go in unescaped, so they must
// already be URL-safe.
std::string authorization_url(std::string_view auth_url, std::string_view client_id,
                              std::string_view redirect_uri, std::string_view state,
                              std::string_view challenge) {
    return fmt::format(
        "{}?client_id={}&redirect_uri={}&response_type=code&scope={}&access_type=offline"
        "&prompt=consent&state={}&code_challenge={}&code_challenge_method=S256",
        auth_url, percent_encode(client_id), percent_encode(redirect_uri),
        percent_encode(kManageScope), state, challenge);
}

std::expected<Account, std::string> sign_in_browser(const YouTubeService& service,
                                                    const std::atomic<bool>& cancel,
                                                    const ListenerLimits& limits) {
    if (service.client_id.empty()) return std::unexpected(std::string(kNoOAuthClientText));
    // Opened before the address is built, because the redirect address contains the port the
    // system picked. It also has to listen before the browser can come back.
    auto listener = RedirectListener::open();
    if (!listener) return std::unexpected(listener.error());
    const std::string redirect_uri = listener->redirect_uri();

    const auto state = random_hex();
    const auto first = random_hex();
    const auto second = random_hex();
    if (!state || !first || !second) return std::unexpected(std::string(kPrepareFailed));
    // PKCE accepts verifiers of 43 to 128 characters, so a change to the parts must keep the
    // joined length in that range.
    const std::string verifier = *first + *second;
    const auto challenge = code_challenge(verifier);
    if (!challenge) return std::unexpected(std::string(kPrepareFailed));

    const std::string url =
        authorization_url(service.auth_url, service.client_id, redirect_uri, *state, *challenge);
    if (!service.open_browser || !service.open_browser(url)) {
        return std::unexpected(std::string(
            "Не удалось открыть браузер для входа: выберите браузер по умолчанию в настройках "
            "системы"));
    }

    // The time starts after the browser launch, so a slow launch does not shorten it.
    const auto deadline = service_now(service) + kSignInTime;
    auto call = listener->wait(
        *state, deadline, [&service] { return service_now(service); }, cancel, limits);
    if (!call) return std::unexpected(call.error());
    // A code takes precedence: an error parameter is looked at only when there is none.
    if (!call->code) {
        call->answer(kSignInFailedPage);
        return std::unexpected(refusal_text(*call));
    }
    // The tab learns the outcome only when it is known.
    auto account = finish_sign_in(service, *call->code, redirect_uri, verifier);
    call->answer(account ? kSignInDonePage : kSignInFailedPage);
    return account;
}

// Takes its arguments by value, since it runs detached and may outlast the state that started it.
// Exceptions become messages, because one leaving a thread ends the process.
void sign_in_thread(SignInChannel channel, std::string privacy, std::filesystem::path account_path,
                    std::shared_ptr<std::atomic<bool>> cancel, YouTubeService service) {
    SignInMessage outcome = std::unexpected(std::string());
    try {
        outcome = sign_in_browser(service, *cancel);
    } catch (const std::exception& error) {
        outcome = std::unexpected(std::string(error.what()));
    } catch (...) {
        outcome = std::unexpected(std::string("неизвестная ошибка входа"));
    }
    if (outcome) outcome->privacy = std::move(privacy);

    // Held until the message is in the channel. Released earlier, a cancel could find no message
    // although the account was already stored.
    const std::lock_guard commit(sign_in_commit);
    if (outcome && !cancel->load()) {
        current_account.set(*outcome);
        // A failure here is reported by the window's own write when it takes the account.
        static_cast<void>(write_account_file(*outcome, account_path, service.protect_place));
    }
    channel->set(std::move(outcome));
}

// The answer is not looked at; exceptions pass to the caller, which logs them in disconnect().
void revoke_refresh_token(const YouTubeService& service, const std::string& refresh_token) {
    HttpAgent agent(HttpAgentOptions{.ca_file = service.ca_file});
    static_cast<void>(agent.request(form_request(service.revoke_url, {{"token", refresh_token}})));
}

void YouTubeState::start_sign_in() {
    if (sign_in) cancel_sign_in();
    SignInChannel channel = std::make_shared<Guarded<std::optional<SignInMessage>>>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // A new sign-in keeps the privacy of the linked account, or the one remembered at the last
    // disconnect.
    std::string privacy = account ? account->privacy : privacy_when_disconnected;
    auto started = start_detached([channel, privacy = std::move(privacy), path = account_path,
                                   cancel, copy = service]() mutable {
        sign_in_thread(std::move(channel), std::move(privacy), std::move(path), std::move(cancel),
                       std::move(copy));
    });
    if (!started) {
        // A failed start is delivered through the channel, so it arrives the same way as a
        // worker's own failure.
        channel->set(
            std::unexpected(fmt::format("Не удалось запустить поток: {}", started.error())));
    }
    sign_in = std::move(channel);
    sign_in_cancel = std::move(cancel);
    error_text.clear();
}

// Takes the commit mutex before the channel's lock, the same order as sign_in_thread(); the
// reverse order could deadlock.
void YouTubeState::cancel_sign_in() {
    const std::lock_guard commit(sign_in_commit);
    if (!sign_in) return;
    // The worker committed already: its account arrives at the next pump.
    if ((*sign_in)->lock()->has_value()) return;
    // The flag stops the waiting worker, or its commit if it is past the wait. Its message then
    // goes to a channel the state has let go of.
    sign_in_cancel->store(true);
    sign_in.reset();
}

void YouTubeState::disconnect() {
    // Running jobs stay in the list; only finished ones are removed.
    std::erase_if(jobs, [](const UploadJob& job) { return !job.running(); });
    current_account.set(std::nullopt);
    if (std::optional<Account> leaving = std::exchange(account, std::nullopt)) {
        privacy_when_disconnected = leaving->privacy;
        // Taken while the account is still whole, before its refresh token is moved into the
        // revocation thread.
        const std::string owner = owner_mark(*leaving);
        bool list_changed = false;
        {
            // An empty channel means no owner was recorded, so these entries get the leaving
            // account's mark before another can be linked. The inner block drops the lock before
            // save_uploaded() runs.
            auto list = uploaded->lock();
            for (auto& [key, video] : *list) {
                if (video.channel.empty()) {
                    video.channel = owner;
                    list_changed = true;
                }
            }
        }
        if (list_changed) save_uploaded();
        bool index_changed = false;
        {
            auto index = cloud_index.lock();
            for (auto& [id, channel] : *index) {
                if (channel.empty()) {
                    channel = owner;
                    index_changed = true;
                }
            }
        }
        if (index_changed) save_cloud_index();
        // The rows were this channel's; a fetch or an edit still running for it
        // keeps its slot, and the pump drops its outcome.
        cloud_videos.clear();
        // Counted before the start, so revocations_running() never shows 0 between this call and
        // the thread's first step.
        g_revocations.fetch_add(1);
        auto revoked = start_detached([copy = service, token = std::move(leaving->refresh_token)] {
            try {
                revoke_refresh_token(copy, token);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "youtube: revocation failed: %s\n", error.what());
            }
            g_revocations.fetch_sub(1);
        });
        if (!revoked) {
            // The thread that would have lowered the count does not exist, so it is taken back
            // here.
            g_revocations.fetch_sub(1);
            std::fprintf(stderr, "youtube: revocation not started: %s\n", revoked.error().c_str());
        }
    }
    // Runs even when no account was linked, so a leftover file goes too; a missing file or a
    // failed removal is ignored.
    std::error_code ignored;
    std::filesystem::remove(account_path, ignored);
}

int revocations_running() { return g_revocations.load(); }

}  // namespace kestrava
