// The YouTube link's workers: starting one on a detached thread, and the text of
// whatever ended one early, so that every worker leaves an outcome.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace kestrava {

// Runs `body` on a detached thread; the system's text when no thread can be started.
template <class Body>
std::expected<void, std::string> start_detached(Body&& body) {
    try {
        std::thread(std::forward<Body>(body)).detach();
        return {};
    } catch (const std::system_error& error) {
        return std::unexpected(std::string(error.what()));
    }
}

// Inside a catch block: `prefix` followed by the text of the exception being
// handled, also written to stderr.
std::string worker_failure_text(std::string_view prefix);

}  // namespace kestrava
