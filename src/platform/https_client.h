// HTTPS requests through libcurl: https only (redirects too, at most 5), the peer always
// verified (against a given CA file, else the system's trusted certificates), time limits
// for the whole call, the connection and stalls, and a cap on the answer's body enforced
// as it arrives. Each request gets a fresh handle; nothing is traced.
//
// HttpAgent is the client of one operation against a web API: any method, headers and
// body, error statuses and redirects handed back as answers, stalls of a send or a
// receive ending a request, and the requests of one agent sharing their connections.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrava {

// libcurl's process-wide set-up. Idempotent; main calls it before any other thread
// exists, https_get for programs (tests) that do not.
void start_https_layer();

struct HttpsRequest {
    std::string url;                               // https://...
    std::filesystem::path ca_file;                 // empty: the system's trusted certificates
    std::vector<std::string> headers;              // "Name: value"
    std::chrono::milliseconds timeout{0};          // the whole call; zero: none
    std::chrono::milliseconds connect_timeout{0};  // zero: libcurl's own
    // Stall detection: below `low_speed_bytes` per second for `low_speed_time` ends the
    // transfer; zero time: off.
    long low_speed_bytes = 1;
    std::chrono::seconds low_speed_time{0};
    std::uint64_t max_body = std::numeric_limits<std::uint64_t>::max();
    bool fail_on_error = true;  // a status of 400 or more is a failure, its body unread
};

// Receives each piece of the body as it arrives; false stops the transfer. An exception
// it throws stops the transfer and comes out of https_get.
using HttpsBodySink = std::function<bool(std::string_view piece)>;

enum class HttpsFailure {
    None,
    Transfer,     // libcurl's failure: connection, TLS, time-out, status, refused redirect
    BodyTooLong,  // the body went past max_body
    Refused,      // the sink said stop
};

struct HttpsResult {
    HttpsFailure failure = HttpsFailure::None;
    std::string error;             // libcurl's description for Transfer
    long status = 0;               // the last answer's status, 0 without one
    std::uint64_t body_bytes = 0;  // body bytes handed to the sink

    bool ok() const { return failure == HttpsFailure::None; }
};

// A GET; the body goes to `sink` piece by piece.
HttpsResult https_get(const HttpsRequest& request, const HttpsBodySink& sink);

// A GET of a small answer, kept whole: a 2xx status and a body within max_body, or the
// failure's text.
std::expected<std::string, std::string> https_get_text(const HttpsRequest& request);

// --- The API agent ---

// Supplies a request body piece by piece: fills the front of `buffer` and returns how
// many bytes it put there (0 only at the end), or a text that ends the request with
// that text as its failure.
using HttpBodyReader =
    std::function<std::expected<std::size_t, std::string>(std::span<char> buffer)>;

struct HttpRequest {
    std::string method = "GET";  // GET, POST, PUT, DELETE
    std::string url{};           // https://...
    // In the order given, each a name and a value; an empty value sends the header
    // with nothing after the colon.
    std::vector<std::pair<std::string, std::string>> headers{};
    // The body: `body`, or, when `reader` is set, `reader_length` bytes pulled from it.
    std::string body{};
    HttpBodyReader reader{};
    std::uint64_t reader_length = 0;
    // This request's own limits: the whole request, connecting included (zero: none),
    // and the bytes of its answer's body (zero: the agent's max_answer; an answer that
    // declares more is refused before its body).
    std::chrono::milliseconds timeout{0};
    std::uint64_t max_answer = 0;
};

struct HttpAnswer {
    long status = 0;
    // The final answer's headers in arrival order, names in lower case, values trimmed.
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};

    // The first header of that name (given in lower case), or null.
    const std::string* header(std::string_view lower_name) const;
};

struct HttpAgentOptions {
    std::filesystem::path ca_file{};  // empty: the system's trusted certificates
    std::chrono::seconds connect_timeout{20};
    // A request ends when no byte went out for `send_stall` while its body is sent, or
    // none came in for `receive_stall` otherwise.
    std::chrono::seconds send_stall{60};
    std::chrono::seconds receive_stall{120};
    std::uint64_t max_answer = 4 * 1024 * 1024;  // bytes of an answer's body
    std::size_t upload_buffer = 1024 * 1024;     // bytes pulled from a reader at a time
};

// The agent of one operation: https only, no redirects followed, HTTP/1.1, the peer
// verified, no proxy for the loopback, no "Expect: 100-continue" wait, never traced.
// Its requests share one connection cache, so an operation's requests reuse a
// connection. One thread at a time; movable.
class HttpAgent {
   public:
    explicit HttpAgent(HttpAgentOptions options = {});
    ~HttpAgent();
    HttpAgent(HttpAgent&&) noexcept;
    HttpAgent& operator=(HttpAgent&&) noexcept;
    HttpAgent(const HttpAgent&) = delete;
    HttpAgent& operator=(const HttpAgent&) = delete;

    const HttpAgentOptions& options() const { return options_; }

    // The answer, whatever its status, or the failure's text: libcurl's description
    // with its error buffer, "данные не уходят 60 с", "нет ответа 120 с", "ответ
    // длиннее 4 МиБ", or the reader's own text.
    std::expected<HttpAnswer, std::string> request(const HttpRequest& request);

    // The status of the last request's answer, also when the request failed after it
    // came (a body cut short or too long); 0 when no answer came at all.
    long last_status() const { return last_status_; }
    // Whether the last request ended at a time limit: its own, the connection's or a
    // stall's.
    bool last_timed_out() const { return last_timed_out_; }

   private:
    struct Shared;
    HttpAgentOptions options_;
    std::unique_ptr<Shared> shared_;
    long last_status_ = 0;
    bool last_timed_out_ = false;
};

}  // namespace kestrava
