/*
 * Accepts loopback connections one after another until a request carries the expected state, then
 * hands that connection back open so a page can follow later. open() binds the socket and learns
 * its port; wait() accepts a client, read_head() collects the request head, redirect_query()
 * checks it and query_param() picks out the state, code and error. A request that fails on the way
 * gets the 404 and the loop goes on. Each accepted connection has one UniqueFd as owner, which
 * moves into the RedirectCall on success and closes the connection otherwise.
 */
#include "youtube/redirect_listener.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/os_error.h"
#include "platform/text.h"

namespace kestrava {

namespace {

// Gives -1 for anything else, so callers can tell a bad character from the digit 0.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of two bytes read as a base-16 number that may start with "+".
std::optional<unsigned char> escaped_byte(char first, char second) {
    const int low = hex_digit(second);
    if (low < 0) return std::nullopt;
    // The plus adds nothing to the value: "%+A" gives 10, while "%4A" gives 4 * 16 + 10 = 74.
    if (first == '+') return static_cast<unsigned char>(low);
    const int high = hex_digit(first);
    if (high < 0) return std::nullopt;
    return static_cast<unsigned char>(high * 16 + low);
}

// Collects raw bytes and repairs UTF-8 once at the end, because one character may span several
// escapes: "%D0%92" is two bytes but a single letter.
std::string decode_component(std::string_view value) {
    std::string bytes;
    bytes.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && value.size() - i > 2) {
            if (const auto byte = escaped_byte(value[i + 1], value[i + 2])) {
                bytes.push_back(static_cast<char>(*byte));
                i += 2;
            } else {
                // Keeps just the percent sign; the characters after it are read again as ordinary
                // input, so "%%41" becomes "%A".
                bytes.push_back(c);
            }
        } else {
            bytes.push_back(c);
        }
    }
    return lossy_utf8(bytes);
}

// Folds A to Z by hand, so the process locale has no influence.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        return lower(x) == lower(y);
    });
}

// "\r" is stripped at the end because callers split lines at "\n", which leaves it there on CRLF
// lines.
std::string_view trim_header_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Loops because one send may take only part of the bytes. On an error, including the send timeout
// set in wait(), the rest is dropped without a report.
void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, a client that has already closed would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// The end of the head (after its blank line) in what was read so far, or npos.
std::size_t head_end(std::string_view bytes) {
    const std::size_t crlf = bytes.find("\r\n\r\n");
    const std::size_t lf = bytes.find("\n\n");
    // npos is the largest size_t, so the minimum is the earlier end found, and npos when there is
    // none. For "GET / HTTP/1.1\r\n\r\n", crlf is 14 and the result 18.
    return std::min(crlf == std::string_view::npos ? crlf : crlf + 4,
                    lf == std::string_view::npos ? lf : lf + 2);
}

enum class HeadRead { Complete, Refused, Cancelled };

// Reads one connection's head within the connection's time, the cap and the cancel.
HeadRead read_head(int fd, std::string& head, const std::atomic<bool>& cancel,
                   const ListenerLimits& limits) {
    // Fixed once for the whole head, so a client sending a byte at a time cannot stretch it.
    const auto until = std::chrono::steady_clock::now() + limits.connection_time;
    std::vector<char> buffer(limits.head_bytes + 1);
    for (;;) {
        if (cancel.load()) return HeadRead::Cancelled;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return HeadRead::Refused;
        pollfd waiting{fd, POLLIN, 0};
        // Short steps let a cancel be noticed soon; near the end the remaining time wins, so 30 ms
        // left with a 100 ms step waits 30 ms.
        const int ready =
            ::poll(&waiting, 1, static_cast<int>(std::min(left, limits.poll_step).count()));
        if (ready < 0 && errno != EINTR) return HeadRead::Refused;
        if (ready <= 0) continue;
        // At least 1, since a head above the cap was refused in the previous round. A zero length
        // would make recv return 0, which is taken for a closed connection.
        const std::size_t room = limits.head_bytes + 1 - head.size();
        const ssize_t got = ::recv(fd, buffer.data(), room, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (got <= 0) return HeadRead::Refused;
        head.append(buffer.data(), static_cast<std::size_t>(got));
        // Searches everything read so far, because the blank line may be split between two reads.
        const std::size_t end = head_end(head);
        if (end != std::string::npos && end <= limits.head_bytes) {
            head.resize(end);
            return HeadRead::Complete;
        }
        // The one byte of room above the cap makes this test possible: with 8192, a head ending at
        // byte 8192 is complete, and an 8193rd byte without such an end refuses it.
        if (head.size() > limits.head_bytes) return HeadRead::Refused;
    }
}

}  // namespace

// The text is inserted as it is, so it must already be valid HTML.
std::string sign_in_page_body(std::string_view text) {
    return fmt::format(
        "<!doctype html><meta charset=utf-8><body style=\"font:18px Segoe UI,sans-serif;"
        "background:#313338;color:#f2f3f5;display:grid;place-items:center;height:90vh\">{}"
        "</body>",
        text);
}

std::string sign_in_page_answer(std::string_view text) {
    const std::string body = sign_in_page_body(text);
    return fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
        "Connection: close\r\n\r\n{}",
        body.size(), body);
}

// Splits before decoding, so a "%26" inside a value does not cut it. Names are compared undecoded;
// "a=" gives an empty string, and a bare "a" is passed over.
std::optional<std::string> query_param(std::string_view query, std::string_view name) {
    for (;;) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        const std::size_t equals = piece.find('=');
        if (equals != std::string_view::npos && piece.substr(0, equals) == name) {
            return decode_component(piece.substr(equals + 1));
        }
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

std::optional<std::string> redirect_query(std::string_view head, std::string_view host) {
    if (!is_valid_utf8(head)) return std::nullopt;
    const std::size_t line_end = head.find('\n');
    if (line_end == std::string_view::npos) return std::nullopt;
    const std::string_view line = trim_header_blanks(head.substr(0, line_end));
    // "GET /?query HTTP/1.x"
    const std::size_t first = line.find(' ');
    const std::size_t last = line.rfind(' ');
    // Equal positions mean a single space, so the line lacks a target or a version.
    if (first == std::string_view::npos || first == last) return std::nullopt;
    if (line.substr(0, first) != "GET" || !line.substr(last + 1).starts_with("HTTP/1.")) {
        return std::nullopt;
    }
    const std::string_view target = line.substr(first + 1, last - first - 1);
    if (!target.starts_with("/?")) return std::nullopt;

    int hosts = 0;
    bool host_matches = false;
    std::string_view rest = head.substr(line_end + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view header = rest.substr(0, end);
        // Moves on before the checks below, so their continue cannot meet the same line twice.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t colon = header.find(':');
        if (colon == std::string_view::npos) continue;
        if (equal_ignoring_ascii_case(trim_header_blanks(header.substr(0, colon)), "host")) {
            ++hosts;
            // Keeps the result of the last Host header, which the count of exactly one below turns
            // into the result of the sole one.
            host_matches = trim_header_blanks(header.substr(colon + 1)) == host;
        }
    }
    if (hosts != 1 || !host_matches) return std::nullopt;
    return std::string(target.substr(2));
}

void RedirectCall::answer(std::string_view text) {
    if (!connection) return;
    send_all(connection.get(), sign_in_page_answer(text));
    ::shutdown(connection.get(), SHUT_WR);
    connection.reset();
}

std::expected<RedirectListener, std::string> RedirectListener::open() {
    // Non-blocking, so a client that leaves between poll() and accept4() cannot hang wait().
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) return std::unexpected(os_error_text(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), 8) != 0) {
        return std::unexpected(os_error_text(errno));
    }
    // Port 0 let the system choose, so the real port has to be read back.
    socklen_t length = sizeof address;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return std::unexpected(os_error_text(errno));
    }
    return RedirectListener(std::move(socket), ntohs(address.sin_port));
}

std::string RedirectListener::redirect_uri() const {
    return fmt::format("http://127.0.0.1:{}", port_);
}

std::expected<RedirectCall, std::string> RedirectListener::wait(
    std::string_view state, std::chrono::steady_clock::time_point deadline,
    const std::function<std::chrono::steady_clock::time_point()>& now,
    const std::atomic<bool>& cancel, const ListenerLimits& limits) {
    // Must stay equal to the host and port in redirect_uri(), because the browser repeats them in
    // its Host header.
    const std::string host = fmt::format("127.0.0.1:{}", port_);
    for (;;) {
        if (now() > deadline) return std::unexpected(std::string("Вход не завершён за 5 минут"));
        if (cancel.load()) return std::unexpected(std::string("Вход отменён"));
        pollfd waiting{socket_.get(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(limits.poll_step.count()));
        if (ready < 0 && errno != EINTR) return std::unexpected(os_error_text(errno));
        if (ready <= 0) continue;
        // The accepted socket is left blocking so that the send limit below applies; read_head()
        // asks for non-blocking reads itself.
        UniqueFd connection(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
            // These errors concern one lost client or a signal, not the listening socket, so the
            // wait goes on.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ||
                errno == ECONNABORTED) {
                continue;
            }
            return std::unexpected(os_error_text(errno));
        }
        // A client that stops reading never holds the answer's write for long.
        const timeval send_limit{5, 0};
        ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);

        std::string head;
        const HeadRead read = read_head(connection.get(), head, cancel, limits);
        if (read == HeadRead::Cancelled) return std::unexpected(std::string("Вход отменён"));
        std::optional<std::string> query;
        if (read == HeadRead::Complete) query = redirect_query(head, host);
        // A missing state is an empty optional, which equals no string, so it is turned away like
        // a wrong one.
        if (!query || query_param(*query, "state") != state) {
            send_all(connection.get(), kNotFoundAnswer);
            continue;
        }
        return RedirectCall{.connection = std::move(connection),
                            .code = query_param(*query, "code"),
                            .error = query_param(*query, "error")};
    }
}

}  // namespace kestrava
