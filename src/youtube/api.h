// Talking to Google and the YouTube Data API: the agent of one operation, access
// tokens from the account's refresh token, answers read as JSON or as a Russian error
// text, the delete and rename calls, and problem reports that outlive a toast.
#pragma once

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/guarded.h"
#include "platform/https_client.h"
#include "youtube/account.h"
#include "youtube/service.h"

namespace kestrava {

// A worker's one result, shared with the UI thread that takes it.
template <class T>
using ResultSlot = std::shared_ptr<Guarded<std::optional<T>>>;

template <class T>
ResultSlot<T> make_result_slot() {
    return std::make_shared<Guarded<std::optional<T>>>();
}

// An agent with the API settings (20 s to connect, 60 s without a byte sent, 120 s
// without a byte received, no redirects, error statuses as answers) trusting the
// service's CA file.
HttpAgent new_api_agent(const YouTubeService& service);

// Every byte but A-Z, a-z, 0-9 and "-._~" as "%XX" (upper-case hexadecimal).
std::string percent_encode(std::string_view bytes);

// "name=value&..." with the values percent-encoded, in the order given.
std::string form_body(const std::vector<std::pair<std::string_view, std::string_view>>& fields);

// A POST of a form ("application/x-www-form-urlencoded").
HttpRequest form_request(std::string url,
                         const std::vector<std::pair<std::string_view, std::string_view>>& fields);

// "Bearer <access token>" from the account's refresh token and client pair, or the
// failure's text ("вход в Google истёк, подключите YouTube заново" when the grant is
// refused). Never cached.
std::expected<std::string, std::string> fetch_access_token(HttpAgent& agent,
                                                           const YouTubeService& service,
                                                           const Account& account);

// A 2xx answer's body as JSON (null when empty or not JSON); otherwise the error
// text: "нет связи с Google: {}" without an answer, api_error_text with one.
std::expected<nlohmann::json, std::string> read_api_json(
    const std::expected<HttpAnswer, std::string>& outcome);

// The message of an error answer's JSON: the fixed texts of the limit reasons, else
// "{message} ({reason}, {status})", "{message} ({status})" or "ошибка Google {status}".
std::string api_error_text(const nlohmann::json& value, long status);

// "файл: " and the system's text of the error number.
std::string append_file_note(int error_number);

// Compact JSON with the members of every object in byte order of their keys; invalid
// UTF-8 becomes U+FFFD.
std::string compact_json(const nlohmann::json& value);

// The rename's request body: {"id":…,"snippet":{…}} with the new title and what the
// kept snippet allows (categoryId, defaultLanguage, description, tags).
std::string rename_body(std::string_view id, const nlohmann::json& kept_snippet,
                        std::string_view title);

// Deletes a video; one already gone counts as deleted.
std::expected<void, std::string> api_delete_video(const YouTubeService& service,
                                                  const Account& account, std::string_view id);

// Gives a video a new title, keeping what its kept snippet allows.
std::expected<void, std::string> api_rename_video(const YouTubeService& service,
                                                  const Account& account, std::string_view id,
                                                  const nlohmann::json& kept_snippet,
                                                  std::string_view title);

// A Warning toast "{title}\nПодробности на странице «Облако»" and the detail added to
// the problems the Cloud page lists. Any thread.
void report_youtube_problem(std::string_view detail, std::string_view title);

}  // namespace kestrava
