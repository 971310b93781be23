/*
 * Builds requests for the token endpoint and the video API, and folds each answer into either JSON
 * or a Russian error text. Delete and rename take the same path: a new agent, a fresh access
 * token, a request carrying it in the Authorization header, then read_api_json. Error texts also
 * steer control flow: fetch_access_token and api_delete_video search them for reasons and
 * statuses, so the formats in api_error_text can't be changed on their own.
 */
#include "youtube/api.h"

#include <fmt/format.h>

#include <array>

#include "notify/notify.h"
#include "platform/os_error.h"
#include "youtube/process_wide.h"

namespace kestrava {

namespace {

constexpr std::string_view kFormType = "application/x-www-form-urlencoded";
constexpr std::string_view kJsonType = "application/json; charset=utf-8";

struct LimitText {
    std::string_view reason;
    std::string_view text;
};

// Matched exactly against the reason of an error answer; a hit replaces both Google's message and
// the status.
constexpr std::array<LimitText, 5> kLimitTexts{{
    {"quotaExceeded", "Дневной лимит загрузок через программу исчерпан: попробуйте завтра"},
    {"dailyLimitExceeded", "Дневной лимит загрузок через программу исчерпан: попробуйте завтра"},
    {"uploadLimitExceeded", "YouTube ограничил загрузки на этом канале: попробуйте позже"},
    {"rateLimitExceeded", "Слишком много запросов к YouTube: попробуйте через несколько минут"},
    {"userRateLimitExceeded", "Слишком много запросов к YouTube: попробуйте через несколько минут"},
}};

// Explicit ASCII ranges keep the result independent of the locale, which isalnum would not.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The string at `key` of an object, or null.
const std::string* string_member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    if (found == value.end() || !found->is_string()) return nullptr;
    // The pointer leads into the given value, so it must not be used after that value is gone.
    return found->get_ptr<const std::string*>();
}

// Covers two shapes: the token endpoint's {"error": "code", "error_description": "text"} and the
// API's {"error": {"message": "text"}}. The bare code is the last resort, used when there is
// nothing more readable.
std::optional<std::string> error_message(const nlohmann::json& value) {
    if (const std::string* description = string_member(value, "error_description")) {
        return *description;
    }
    if (value.is_object() && value.contains("error")) {
        // The contains check above is needed because operator[] on a const object must not be
        // given an absent key.
        if (const std::string* message = string_member(value["error"], "message")) return *message;
    }
    if (const std::string* error = string_member(value, "error")) return *error;
    return std::nullopt;
}

// Takes the reason of the first entry in the API's "errors" list, or the token endpoint's bare
// "error" string. For the latter, message and reason can be the same text.
std::optional<std::string> error_reason(const nlohmann::json& value) {
    if (value.is_object() && value.contains("error") && value["error"].is_object()) {
        const nlohmann::json& error = value["error"];
        const auto errors = error.find("errors");
        if (errors != error.end() && errors->is_array() && !errors->empty()) {
            if (const std::string* reason = string_member((*errors)[0], "reason")) return *reason;
        }
    }
    if (const std::string* error = string_member(value, "error")) return *error;
    return std::nullopt;
}

// The token is the complete header value, "Bearer " included, as fetch_access_token returns it.
HttpRequest api_request(std::string method, std::string url, const std::string& token) {
    return {
        .method = std::move(method), .url = std::move(url), .headers = {{"Authorization", token}}};
}

}  // namespace

HttpAgent new_api_agent(const YouTubeService& service) {
    return HttpAgent({.ca_file = service.ca_file});
}

std::string percent_encode(std::string_view bytes) {
    std::string encoded;
    encoded.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xD0 would be negative and format wrongly. As
        // unsigned, the two UTF-8 bytes of "ж" become "%D0%B6".
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            encoded.push_back(c);
        } else {
            encoded += fmt::format("%{:02X}", byte);
        }
    }
    return encoded;
}

// Only values are encoded, so names must be plain already. Each field adds at least its "=", which
// makes a non-empty body a reliable sign that a separator is due.
std::string form_body(const std::vector<std::pair<std::string_view, std::string_view>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body.push_back('&');
        body += name;
        body.push_back('=');
        body += percent_encode(value);
    }
    return body;
}

HttpRequest form_request(std::string url,
                         const std::vector<std::pair<std::string_view, std::string_view>>& fields) {
    return {.method = "POST",
            .url = std::move(url),
            .headers = {{"Content-Type", std::string(kFormType)}},
            .body = form_body(fields)};
}

std::expected<std::string, std::string> fetch_access_token(HttpAgent& agent,
                                                           const YouTubeService& service,
                                                           const Account& account) {
    const auto answer = read_api_json(
        agent.request(form_request(service.token_url, {{"client_id", account.client_id},
                                                       {"client_secret", account.client_secret},
                                                       {"refresh_token", account.refresh_token},
                                                       {"grant_type", "refresh_token"}})));
    if (!answer) {
        // The code survives in the text either way: with a description it reads "...
        // (invalid_grant, 400)", without one "invalid_grant (400)".
        if (answer.error().find("invalid_grant") != std::string::npos) {
            return std::unexpected(std::string("вход в Google истёк, подключите YouTube заново"));
        }
        return std::unexpected(answer.error());
    }
    // A successful answer may still be null or lack the token; string_member yields null for both.
    if (const std::string* token = string_member(*answer, "access_token"))
        return "Bearer " + *token;
    return std::unexpected(std::string("Google не выдал доступ"));
}

std::expected<nlohmann::json, std::string> read_api_json(
    const std::expected<HttpAnswer, std::string>& outcome) {
    if (!outcome) return std::unexpected(fmt::format("нет связи с Google: {}", outcome.error()));
    // The false argument makes a parse failure return a discarded value instead of throwing. It
    // becomes null, so an HTML error page with status 502 still ends as "ошибка Google 502".
    nlohmann::json value = nlohmann::json::parse(outcome->body, nullptr, false);
    if (value.is_discarded()) value = nullptr;
    if (outcome->status >= 200 && outcome->status <= 299) return value;
    return std::unexpected(api_error_text(value, outcome->status));
}

std::string api_error_text(const nlohmann::json& value, long status) {
    const std::optional<std::string> message = error_message(value);
    const std::optional<std::string> reason = error_reason(value);
    if (reason) {
        for (const LimitText& limit : kLimitTexts) {
            if (*reason == limit.reason) return std::string(limit.text);
        }
    }
    if (!message) return fmt::format("ошибка Google {}", status);
    // The reason is added only when the message doesn't already contain it, compared
    // case-sensitively: "Forbidden" with reason "forbidden" and status 403 gives "Forbidden
    // (forbidden, 403)".
    if (reason && message->find(*reason) == std::string::npos) {
        return fmt::format("{} ({}, {})", *message, *reason, status);
    }
    return fmt::format("{} ({})", *message, status);
}

std::string append_file_note(int error_number) {
    return fmt::format("файл: {}", os_error_text(error_number));
}

std::string compact_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string rename_body(std::string_view id, const nlohmann::json& kept_snippet,
                        std::string_view title) {
    // Anything but an object counts as an empty snippet, so the fallbacks below apply: category
    // "20", an empty description and no tags.
    const nlohmann::json kept = kept_snippet.is_object() ? kept_snippet : nlohmann::json::object();
    nlohmann::json snippet = nlohmann::json::object();
    snippet["title"] = title;
    // An update of the snippet part replaces it as a whole, and YouTube drops properties the
    // request leaves out. The kept values are therefore sent again along with the new title.
    const std::string* category = string_member(kept, "categoryId");
    snippet["categoryId"] = category ? *category : std::string("20");
    const std::string* description = string_member(kept, "description");
    snippet["description"] = description ? *description : std::string();
    for (const char* copied : {"tags", "defaultLanguage"}) {
        const auto found = kept.find(copied);
        if (found != kept.end() && !found->is_null()) snippet[copied] = *found;
    }
    nlohmann::json body = nlohmann::json::object();
    body["id"] = id;
    body["snippet"] = std::move(snippet);
    return compact_json(body);
}

std::expected<void, std::string> api_delete_video(const YouTubeService& service,
                                                  const Account& account, std::string_view id) {
    // Checked before any request: an account linked without the management scope could still get a
    // token, but not delete with it.
    if (!account_can_manage(account)) {
        return std::unexpected(
            std::string("Нет разрешения на удаление: на странице «Облако» нажмите «Отключить» и "
                        "войдите заново"));
    }
    HttpAgent agent = new_api_agent(service);
    const auto token = fetch_access_token(agent, service, account);
    if (!token) return std::unexpected(token.error());
    const auto answer = read_api_json(agent.request(api_request(
        "DELETE", fmt::format("{}/youtube/v3/videos?id={}", service.api_base, percent_encode(id)),
        *token)));
    // This tests for success, not for content: a deletion answered with an empty body holds null
    // JSON and still counts.
    if (answer) return {};
    const std::string& error = answer.error();
    // Both searches are needed, since "(404)" appears only when no reason is appended; otherwise
    // the text ends like "(videoNotFound, 404)". Token failures have returned earlier, so they
    // can't be mistaken for a missing video.
    if (error.find("(404)") != std::string::npos ||
        error.find("videoNotFound") != std::string::npos) {
        return {};
    }
    return std::unexpected(fmt::format("Не удалось удалить с YouTube: {}", error));
}

std::expected<void, std::string> api_rename_video(const YouTubeService& service,
                                                  const Account& account, std::string_view id,
                                                  const nlohmann::json& kept_snippet,
                                                  std::string_view title) {
    HttpAgent agent = new_api_agent(service);
    const auto token = fetch_access_token(agent, service, account);
    if (!token) return std::unexpected(token.error());
    // Unlike the deletion, the URL has no video id; rename_body puts it in the JSON.
    HttpRequest request = api_request(
        "PUT", fmt::format("{}/youtube/v3/videos?part=snippet", service.api_base), *token);
    request.headers.emplace_back("Content-Type", std::string(kJsonType));
    request.body = rename_body(id, kept_snippet, title);
    const auto answer = read_api_json(agent.request(request));
    if (answer) return {};
    return std::unexpected(fmt::format("Не удалось переименовать: {}", answer.error()));
}

void report_youtube_problem(std::string_view detail, std::string_view title) {
    show_toast(ToastKind::Warning, fmt::format("{}\nПодробности на странице «Облако»", title));
    // The lock is held to the end of the function, so the separator and the detail go in as one
    // step even when several threads report. The toast is shown before it is taken.
    auto problems = pending_problems.lock();
    if (!problems->empty()) problems->push_back('\n');
    problems->append(detail);
}

}  // namespace kestrava
