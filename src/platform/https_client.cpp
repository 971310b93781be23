/*
 * Runs blocking HTTPS transfers through libcurl in two ways that share the one-time start-up and
 * the handle deleters. https_get streams a body to the caller's sink through on_body, and
 * https_get_text collects it into a string. HttpAgent::request keeps its state in an Exchange that
 * the body, header, upload and progress callbacks update while curl_easy_perform runs. In both, a
 * callback that stops the transfer records the reason first and then returns a value libcurl takes
 * as an abort, so the recorded reason is read before the CURLcode.
 */
#include "platform/https_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace kestrava {

namespace {

// Pieces of at most 64 KiB reach the sink.
constexpr long kPieceSize = 64 * 1024;
constexpr long kMaxRedirects = 5;

// What on_body needs and leaves behind for one https_get call. `received` never exceeds
// `max_body`; `stop` and `thrown` tell https_get why a transfer was cut short.
struct Transfer {
    const HttpsBodySink* sink = nullptr;
    std::uint64_t max_body = 0;
    std::uint64_t received = 0;
    HttpsFailure stop = HttpsFailure::None;
    std::exception_ptr thrown{};
};

// libcurl's write callback: any return other than `length` makes curl_easy_perform fail with a
// write error.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    Transfer& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Compared by subtraction because `received + length` could overflow when max_body is the
    // largest 64-bit value. With max_body 100 and 90 received, a piece of 10 passes and one of 11
    // stops the transfer without reaching the sink.
    if (length > transfer.max_body - transfer.received) {
        transfer.stop = HttpsFailure::BodyTooLong;
        return 0;
    }
    transfer.received += length;
    try {
        if (!(*transfer.sink)(std::string_view(data, length))) {
            transfer.stop = HttpsFailure::Refused;
            return 0;
        }
    } catch (...) {
        // An exception must not unwind through libcurl's C frames, so it is parked here and
        // rethrown by https_get once curl_easy_perform has returned.
        transfer.thrown = std::current_exception();
        return 0;
    }
    return length;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

void start_https_layer() {
    static std::once_flag started;
    // If the lambda throws, call_once leaves the flag unset, so the next caller tries the set-up
    // again.
    std::call_once(started, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("libcurl could not start");
        }
    });
}

HttpsResult https_get(const HttpsRequest& request, const HttpsBodySink& sink) {
    start_https_layer();
    HttpsResult result;
    const std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) {
        result.failure = HttpsFailure::Transfer;
        result.error = "libcurl: no handle";
        return result;
    }
    CURL* curl = handle.get();
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const std::string& header : request.headers) {
        curl_slist* longer = curl_slist_append(headers.get(), header.c_str());
        if (longer == nullptr) throw std::bad_alloc();
        // Appending to a non-empty list returns the same head, so a plain reset would free the
        // list just extended; ownership is released first. When the append fails, `headers` still
        // owns the old list and frees it as bad_alloc leaves.
        static_cast<void>(headers.release());
        headers.reset(longer);
    }

    char error[CURL_ERROR_SIZE] = {};
    Transfer transfer{.sink = &sink, .max_body = request.max_body};
    const std::string user_agent = "Kestrava/" KESTRAVA_VERSION;
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // A sixth redirect ends the transfer as a libcurl failure.
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to name the host in the URL; VERIFYPEER by itself
    // checks the chain of trust, not the name.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    // Keeps libcurl from using signals for its time-outs, which would be unsafe in a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, request.fail_on_error ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kPieceSize);
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    if (request.timeout.count() > 0) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    }
    if (request.connect_timeout.count() > 0) {
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(request.connect_timeout.count()));
    }
    if (request.low_speed_time.count() > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(request.low_speed_time.count()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    const CURLcode code = curl_easy_perform(curl);
    // Read even after a failure: a 404 refused by FAILONERROR still leaves its status here, and 0
    // means no answer came.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.body_bytes = transfer.received;
    // The order matters: a stop made by on_body also yields a write error in `code`, so the sink's
    // exception and then the recorded reason are looked at before libcurl's own result. A refusal
    // by the sink leaves `error` empty, as the caller already knows why.
    if (transfer.thrown) std::rethrow_exception(transfer.thrown);
    if (transfer.stop != HttpsFailure::None) {
        result.failure = transfer.stop;
        if (transfer.stop == HttpsFailure::BodyTooLong) {
            result.error = fmt::format("ответ длиннее {} байт", request.max_body);
        }
    } else if (code != CURLE_OK) {
        result.failure = HttpsFailure::Transfer;
        // The buffer holds the detail of this failure when libcurl wrote one; otherwise the
        // general text for the code is used.
        result.error = error[0] != '\0' ? std::string(error) : curl_easy_strerror(code);
    }
    return result;
}

std::expected<std::string, std::string> https_get_text(const HttpsRequest& request) {
    std::string body;
    const HttpsResult result = https_get(request, [&body](std::string_view piece) {
        body.append(piece);
        return true;
    });
    if (!result.ok()) return std::unexpected(result.error);
    // With fail_on_error set, statuses from 400 up have already failed above. This catches the
    // others outside 2xx, such as a 304, and the error statuses when fail_on_error is off.
    if (result.status < 200 || result.status > 299) {
        return std::unexpected(fmt::format("HTTP {}", result.status));
    }
    return body;
}

}  // namespace kestrava

// --- The API agent ---

namespace kestrava {

namespace {

constexpr std::uint64_t kMebibyte = 1024 * 1024;

struct ShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

// Touches only A to Z, so the result does not depend on the locale and bytes of multi-byte
// characters stay as they are.
std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // libcurl hands over header lines with their line ending, so CR and LF are cut at the back as
    // well as blanks.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// One request's progress: what arrived, what went out, and why it was stopped.
struct Exchange {
    // Both pointers are borrowed from HttpAgent::request and are valid for that one call.
    const HttpAgentOptions* options = nullptr;
    const HttpRequest* request = nullptr;
    std::uint64_t max_answer = 0;  // bytes of the answer's body
    HttpAnswer answer;
    std::uint64_t body_sent = 0;    // bytes handed to libcurl from the body
    std::uint64_t body_length = 0;  // bytes the body announces
    std::string failure;            // set by a callback that stopped the transfer
    bool stalled = false;           // the failure is a stall
    std::chrono::steady_clock::time_point last_send{};
    std::chrono::steady_clock::time_point last_receive{};
    // The byte counts at the previous progress call; a change in one of them is what moves the
    // matching time point.
    curl_off_t seen_up = 0;
    curl_off_t seen_down = 0;
};

std::size_t on_answer_body(char* data, std::size_t size, std::size_t count, void* user) {
    Exchange& exchange = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    const std::uint64_t cap = exchange.max_answer;
    if (length > cap - exchange.answer.body.size()) {
        // The limit is worded in whole mebibytes when it divides evenly: 4194304 gives 4 МиБ,
        // while 5000000 is given in bytes.
        exchange.failure = cap % kMebibyte == 0
                               ? fmt::format("ответ длиннее {} МиБ", cap / kMebibyte)
                               : fmt::format("ответ длиннее {} байт", cap);
        return 0;
    }
    exchange.answer.body.append(data, length);
    return length;
}

// Called once per header line. Lines without a colon, such as the blank one ending the headers,
// are skipped but must still return `length`, since a shorter count aborts the transfer.
// "Content-Type: text/html" is stored as "content-type" and "text/html"; only the first colon
// splits, so a value may contain more.
std::size_t on_answer_header(char* data, std::size_t size, std::size_t count, void* user) {
    Exchange& exchange = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        exchange.answer.headers.clear();  // a new answer starts (after an interim one)
        return length;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    exchange.answer.headers.emplace_back(lower_ascii(trim_blanks(line.substr(0, colon))),
                                         std::string(trim_blanks(line.substr(colon + 1))));
    return length;
}

// libcurl's read callback: fills at most the rest of the announced body. With 10 bytes announced
// and 8 sent, `room` is 2 however large the buffer is; once all are sent it is 0, which libcurl
// takes as the end.
std::size_t on_request_body(char* buffer, std::size_t size, std::size_t count, void* user) {
    Exchange& exchange = *static_cast<Exchange*>(user);
    const std::uint64_t remaining = exchange.body_length - exchange.body_sent;
    const std::size_t room =
        static_cast<std::size_t>(std::min<std::uint64_t>(size * count, remaining));
    if (room == 0) return 0;
    const HttpRequest& request = *exchange.request;
    std::size_t given = 0;
    if (request.reader) {
        std::expected<std::size_t, std::string> read;
        try {
            read = request.reader(std::span<char>(buffer, room));
        } catch (const std::exception& error) {
            // Handled like an error text the reader returned, so the exception does not cross
            // libcurl's frames.
            read = std::unexpected(std::string(error.what()));
        }
        if (!read) {
            exchange.failure = read.error();
            return CURL_READFUNC_ABORT;
        }
        // Clamped so that body_sent cannot pass body_length; otherwise the unsigned `remaining`
        // would wrap at the next call.
        given = std::min(*read, room);
        // Returning 0 here would signal a normal end of the body although Content-Length promised
        // more, so the request is aborted instead.
        if (given == 0) {
            exchange.failure = "тело запроса короче объявленного";
            return CURL_READFUNC_ABORT;
        }
    } else {
        given = room;
        request.body.copy(buffer, given, static_cast<std::size_t>(exchange.body_sent));
    }
    exchange.body_sent += given;
    return given;
}

// libcurl has no time limit per read or write: a request ends when nothing moved for
// too long in the direction that is due.
int on_progress(void* user, curl_off_t, curl_off_t down_now, curl_off_t, curl_off_t up_now) {
    Exchange& exchange = *static_cast<Exchange*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (up_now != exchange.seen_up) {
        exchange.seen_up = up_now;
        exchange.last_send = now;
    }
    if (down_now != exchange.seen_down) {
        exchange.seen_down = down_now;
        exchange.last_receive = now;
    }
    // The direction due is judged by the body bytes sent: with 1000 announced, 999 sent is still
    // sending and 1000 is waiting for the answer. A request without a body is on the receive limit
    // from the start, and one with a body counts connecting against the send limit.
    const bool sending = static_cast<std::uint64_t>(up_now) < exchange.body_length;
    if (sending) {
        if (now - exchange.last_send >= exchange.options->send_stall) {
            exchange.failure =
                fmt::format("данные не уходят {} с", exchange.options->send_stall.count());
            exchange.stalled = true;
            return 1;
        }
    } else if (now - std::max(exchange.last_send, exchange.last_receive) >=
               exchange.options->receive_stall) {
        exchange.failure = fmt::format("нет ответа {} с", exchange.options->receive_stall.count());
        exchange.stalled = true;
        return 1;
    }
    return 0;
}

}  // namespace

// Names are compared exactly, so a name with capitals finds nothing. The pointer leads into
// `headers` and is good only while the answer lives and that vector is unchanged.
const std::string* HttpAnswer::header(std::string_view lower_name) const {
    for (const auto& [name, value] : headers) {
        if (name == lower_name) return &value;
    }
    return nullptr;
}

struct HttpAgent::Shared {
    std::unique_ptr<CURLSH, ShareDeleter> share;
};

HttpAgent::HttpAgent(HttpAgentOptions options)
    : options_(std::move(options)), shared_(std::make_unique<Shared>()) {
    start_https_layer();
    shared_->share.reset(curl_share_init());
    // Without a share the agent still works, but its requests reuse nothing from each other. No
    // lock callbacks are set on the share, so two threads must not use it at once.
    if (shared_->share) {
        curl_share_setopt(shared_->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        // Lets a new connection to a known host resume its TLS session, and the entry below spares
        // it the name lookup.
        curl_share_setopt(shared_->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(shared_->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
}

// Defaulted here, after Shared is complete, because destroying a unique_ptr to an incomplete type
// does not compile.
HttpAgent::~HttpAgent() = default;
HttpAgent::HttpAgent(HttpAgent&&) noexcept = default;
HttpAgent& HttpAgent::operator=(HttpAgent&&) noexcept = default;

// Performs one exchange and blocks until it ends. The easy handle is local and gone on return;
// what carries over to the next request is the share, last_status_ and last_timed_out_.
std::expected<HttpAnswer, std::string> HttpAgent::request(const HttpRequest& request) {
    const std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) return std::unexpected(std::string("libcurl: no handle"));
    CURL* curl = handle.get();

    std::unique_ptr<curl_slist, ListDeleter> headers;
    const auto add_header = [&headers](const std::string& line) {
        curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
        if (longer == nullptr) throw std::bad_alloc();
        static_cast<void>(headers.release());
        headers.reset(longer);
    };
    for (const auto& [name, value] : request.headers) {
        // "Name;" is libcurl's spelling of a header sent with an empty value.
        add_header(value.empty() ? name + ";" : name + ": " + value);
    }
    // A name with a bare colon removes a header libcurl would add itself, unlike the "Name;" form
    // above, which sends one.
    add_header("Expect:");

    Exchange exchange;
    exchange.options = &options_;
    exchange.request = &request;
    // The request's own limit replaces the agent's, even when it is the larger one.
    exchange.max_answer = request.max_answer != 0 ? request.max_answer : options_.max_answer;
    exchange.body_length = request.reader ? request.reader_length : request.body.size();
    // Both clocks start now; left at their zero value, they could make the first progress call
    // report a stall.
    exchange.last_send = exchange.last_receive = std::chrono::steady_clock::now();
    // POST and PUT take the upload path even when empty, so that a length of 0 is announced.
    const bool has_body = request.reader || !request.body.empty() || request.method == "POST" ||
                          request.method == "PUT";

    char error[CURL_ERROR_SIZE] = {};
    const std::string user_agent = "Kestrava/" KESTRAVA_VERSION;
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost");
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(
        curl, CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(std::chrono::milliseconds(options_.connect_timeout).count()));
    if (request.timeout.count() > 0) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    }
    // Refuses an answer by its declared length, with libcurl's error text. on_answer_body still
    // counts the bytes, for answers that declare no length and for the agent's default limit.
    if (request.max_answer != 0) {
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(request.max_answer));
    }
    if (shared_->share) curl_easy_setopt(curl, CURLOPT_SHARE, shared_->share.get());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_answer_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_answer_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    // libcurl calls the progress function only with NOPROGRESS off; without this line stalls would
    // go unnoticed.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
    if (has_body) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE,
                         static_cast<curl_off_t>(exchange.body_length));
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_request_body);
        curl_easy_setopt(curl, CURLOPT_READDATA, &exchange);
        curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE,
                         static_cast<long>(options_.upload_buffer));
    }
    // libcurl sends GET by itself and PUT for an upload, so other verbs are set by name: a POST
    // goes out as an upload with its verb replaced.
    if (request.method != "GET" && request.method != "PUT") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    // Cleared first so that the previous request's outcome cannot be taken for this one's.
    last_status_ = 0;
    last_timed_out_ = false;
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &last_status_);
    // A stall ends the transfer as an abort by callback, not as libcurl's time-out code, so it is
    // added here.
    last_timed_out_ = exchange.stalled || code == CURLE_OPERATION_TIMEDOUT;
    // A callback's text is more exact than the abort code it caused. If a reader fails with an
    // empty text, libcurl's description below is used instead.
    if (!exchange.failure.empty()) return std::unexpected(std::move(exchange.failure));
    if (code != CURLE_OK) {
        std::string text = curl_easy_strerror(code);
        if (error[0] != '\0') text += fmt::format(": {}", error);
        return std::unexpected(std::move(text));
    }
    // Statuses such as 302 or 404 are answers here, not failures; judging them is left to the
    // caller.
    exchange.answer.status = last_status_;
    return std::move(exchange.answer);
}

}  // namespace kestrava
