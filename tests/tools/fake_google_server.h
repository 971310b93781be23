// The stand-in for Google's sign-in and the YouTube Data API (fake_google.py) from C++:
// started in a private folder under /tmp with its own certificate and the faults a test
// scripts on its command line, stopped and removed with its folder when dropped.
#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace kestrava::test {

class FakeGoogle {
   public:
    // `options` are fake_google.py's options ("--drop-after", "9437184", ...). Throws
    // std::runtime_error when the stand-in does not start.
    explicit FakeGoogle(std::vector<std::string> options = {},
                        std::chrono::seconds lifetime = std::chrono::seconds(600));
    ~FakeGoogle();
    FakeGoogle(const FakeGoogle&) = delete;
    FakeGoogle& operator=(const FakeGoogle&) = delete;

    // "https://127.0.0.1:PORT": the base of every endpoint.
    const std::string& base() const { return base_; }
    std::string url(std::string_view path) const { return base_ + std::string(path); }
    // "http://127.0.0.1:PORT": the plain listener beside it, serving the same paths.
    const std::string& plain_base() const { return plain_base_; }
    const std::filesystem::path& ca_file() const { return ca_file_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Every request so far, in order (method, path, query, headers, body_length, body).
    std::vector<nlohmann::json> log() const;
    // Those of one method and path.
    std::vector<nlohmann::json> log_of(std::string_view method, std::string_view path) const;
    // The bytes an upload session ("s1", "s2", ...) stored.
    std::filesystem::path upload_file(std::string_view session) const;

    // Waits until the stand-in holds at `name` ("release" for --hold-after,
    // "release-final" for --hold-final); false after `limit`.
    bool wait_until_held(std::string_view name, std::chrono::milliseconds limit) const;
    // Lets a held transfer or answer go on.
    void release(std::string_view name) const;

    // The video table the list answers from: an array of Data API items, where
    // "{base}" and "{plain}" in any text stand for base() and plain_base().
    void set_videos(const nlohmann::json& items) const;
    // The knobs per path ({"/vi/a/mqdefault.jpg": {"status": 404}, ...}; see
    // fake_google.py), replacing the previous ones; read again for every request.
    void set_knobs(const nlohmann::json& knobs) const;
    // Serves `bytes` at the path ("/vi/a/mqdefault.jpg") on both listeners.
    void put_file(std::string_view path, std::string_view bytes) const;

   private:
    std::filesystem::path folder_;
    Child server_;
    std::string base_;
    std::string plain_base_;
    std::filesystem::path ca_file_;
};

}  // namespace kestrava::test
