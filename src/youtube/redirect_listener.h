// The one-shot listener on 127.0.0.1 that receives the browser's redirect at the end
// of a sign-in: the pages it answers with, the query reading, and the wait for the
// one request that belongs to the attempt. Anything else a local client sends (other
// paths, hosts, methods, states, endless or slow heads) gets a 404 and changes nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace kestrava {

inline constexpr std::string_view kSignInDonePage = "YouTube подключён. Вкладку можно закрыть.";
inline constexpr std::string_view kSignInFailedPage = "Вход не выполнен. Вкладку можно закрыть.";
inline constexpr std::string_view kNotFoundAnswer =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The little HTML page that shows `text`.
std::string sign_in_page_body(std::string_view text);
// The whole 200 answer carrying that page.
std::string sign_in_page_answer(std::string_view text);

// The first parameter of that name in a query ("a=1&b=2"), decoded: "+" as a space,
// "%XX" as its byte (a "+" may stand for the first digit), any other "%" kept; invalid
// UTF-8 becomes U+FFFD. None when no piece has that name.
std::optional<std::string> query_param(std::string_view query, std::string_view name);

// The query of a redirect request's head when it is one the attempt accepts: "GET",
// path "/" with a query, exactly one Host header equal to `host`, valid UTF-8. None
// for anything else.
std::optional<std::string> redirect_query(std::string_view head, std::string_view host);

// The request that carried the attempt's state, its connection still open so the
// page can follow once the sign-in's outcome is known.
struct RedirectCall {
    UniqueFd connection;
    std::optional<std::string> code;
    std::optional<std::string> error;

    // Sends the page with `text` and closes the connection; failures are ignored.
    void answer(std::string_view text);
};

struct ListenerLimits {
    std::chrono::milliseconds poll_step{100};
    // Time for one connection from its accept to the end of its head.
    std::chrono::milliseconds connection_time{5000};
    std::size_t head_bytes = 8192;
};

class RedirectListener {
   public:
    // Bound to 127.0.0.1 on a port the system picks; the system's text on failure.
    static std::expected<RedirectListener, std::string> open();

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT"
    std::string redirect_uri() const;

    // Serves connections one at a time until one carries `state`. Ends with "Вход
    // отменён" once `cancel` is set, with "Вход не завершён за 5 минут" once `now()`
    // is past `deadline`, or with the system's text when accepting fails.
    std::expected<RedirectCall, std::string> wait(
        std::string_view state, std::chrono::steady_clock::time_point deadline,
        const std::function<std::chrono::steady_clock::time_point()>& now,
        const std::atomic<bool>& cancel, const ListenerLimits& limits = {});

   private:
    RedirectListener(UniqueFd socket, std::uint16_t port)
        : socket_(std::move(socket)), port_(port) {}

    UniqueFd socket_;
    std::uint16_t port_ = 0;
};

}  // namespace kestrava
