/*
 * Starts the Python HTTPS server in a fresh temporary folder and learns its port from the first
 * line it prints. Routes go to the child and the request log comes back as files in that folder.
 * read_child_line() can be called repeatedly for a child that prints several lines.
 */
#include "tools/loopback_https_server.h"

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace kestrava::test {

std::string read_child_line(int fd) {
    std::string line;
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, 60'000) <= 0) {
            throw std::runtime_error("loopback server: no line within 60 s");
        }
        char c = 0;
        // One byte per read leaves whatever follows the line feed in the pipe for the next call;
        // the 60 s limit restarts with each byte.
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0) throw std::runtime_error("loopback server ended before it listened");
        if (c == '\n') return line;
        line.push_back(c);
    }
}

LoopbackHttps::LoopbackHttps(std::chrono::seconds lifetime) {
    std::string pattern = "/tmp/kestrava-test.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    folder_ = pattern;
    // The routes are written before the child starts, so its first request finds a file.
    set_routes(nlohmann::json::object());
    Command command;
    command.program = "/usr/bin/python3";
    command.args = {KESTRAVA_LOOPBACK_HTTPS_SCRIPT, folder_.native(), "--lifetime",
                    std::to_string(lifetime.count())};
    command.out = Stdio::Pipe;
    auto started = spawn(command);
    if (!started) throw std::runtime_error(started.error());
    server_ = std::move(*started);
    base_ = "https://127.0.0.1:" + read_child_line(server_.stdout_fd());
}

LoopbackHttps::~LoopbackHttps() {
    server_.kill();
    static_cast<void>(server_.wait());
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void LoopbackHttps::set_routes(const nlohmann::json& routes) const {
    const auto file = folder_ / "routes.json";
    const auto part = folder_ / "routes.json.new";
    // The temporary stream closes at the semicolon, so the text is written out before the rename.
    std::ofstream(part) << routes.dump();
    std::filesystem::rename(part, file);
}

std::vector<std::string> LoopbackHttps::requests() const {
    std::vector<std::string> lines;
    std::ifstream in(folder_ / "requests.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace kestrava::test
