#include "platform/https_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace kestrava {

namespace {

// Pieces of at most 64 KiB reach the sink.
constexpr long kPieceSize = 64 * 1024;
constexpr long kMaxRedirects = 5;

struct Transfer {
    const HttpsBodySink* sink = nullptr;
    std::uint64_t max_body = 0;
    std::uint64_t received = 0;
    HttpsFailure stop = HttpsFailure::None;
    std::exception_ptr thrown{};
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    Transfer& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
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
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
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
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.body_bytes = transfer.received;
    if (transfer.thrown) std::rethrow_exception(transfer.thrown);
    if (transfer.stop != HttpsFailure::None) {
        result.failure = transfer.stop;
        if (transfer.stop == HttpsFailure::BodyTooLong) {
            result.error = fmt::format("ответ длиннее {} байт", request.max_body);
        }
    } else if (code != CURLE_OK) {
        result.failure = HttpsFailure::Transfer;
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
    if (result.status < 200 || result.status > 299) {
        return std::unexpected(fmt::format("HTTP {}", result.status));
    }
    return body;
}

}  // namespace kestrava
