// The loopback HTTPS server (loopback_https.py) from C++: started in a private folder under
// /tmp with a certificate made for it, answering by the routes a test sets, stopped and
// removed with its folder when dropped. Used by the update tests and the download benchmark.
#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace kestrava::test {

// The next line a started server prints on the pipe `fd` (without its line feed);
// throws when none comes within 60 s or the server ends first.
std::string read_child_line(int fd);

class LoopbackHttps {
   public:
    // Throws std::runtime_error when the server does not start.
    explicit LoopbackHttps(std::chrono::seconds lifetime = std::chrono::seconds(120));
    ~LoopbackHttps();
    LoopbackHttps(const LoopbackHttps&) = delete;
    LoopbackHttps& operator=(const LoopbackHttps&) = delete;

    // "https://127.0.0.1:PORT"
    const std::string& base() const { return base_; }
    std::string url(std::string_view path) const { return base_ + std::string(path); }
    // The server's certificate, which is its own CA.
    std::filesystem::path ca_file() const { return folder_ / "cert.pem"; }
    const std::filesystem::path& folder() const { return folder_; }

    // Replaces the routes (see loopback_https.py); the next request reads them.
    void set_routes(const nlohmann::json& routes) const;
    // "GET /path" for each request so far.
    std::vector<std::string> requests() const;

   private:
    std::filesystem::path folder_;
    Child server_;
    std::string base_;
};

}  // namespace kestrava::test
