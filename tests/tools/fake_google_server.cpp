#include "tools/fake_google_server.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "tools/loopback_https_server.h"

namespace kestrava::test {

FakeGoogle::FakeGoogle(std::vector<std::string> options, std::chrono::seconds lifetime) {
    std::string pattern = "/tmp/kestrava-test.XXXXXX";
    // mkdtemp() replaces the six X characters in place, so it needs the string's own writable
    // buffer.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    folder_ = pattern;
    Command command;
    command.program = "/usr/bin/python3";
    command.args = {KESTRAVA_FAKE_GOOGLE_SCRIPT, folder_.native(), "--lifetime",
                    std::to_string(lifetime.count())};
    command.args.insert(command.args.end(), options.begin(), options.end());
    command.out = Stdio::Pipe;
    auto started = spawn(command);
    if (!started) throw std::runtime_error(started.error());
    server_ = std::move(*started);
    // The three reads must stay in this order: HTTPS port, certificate path, plain HTTP port, one
    // line each.
    base_ = "https://127.0.0.1:" + read_child_line(server_.stdout_fd());
    ca_file_ = read_child_line(server_.stdout_fd());
    plain_base_ = "http://127.0.0.1:" + read_child_line(server_.stdout_fd());
}

FakeGoogle::~FakeGoogle() {
    // The child is killed and reaped before its folder goes, so it cannot write there during the
    // removal.
    server_.kill();
    static_cast<void>(server_.wait());
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::vector<nlohmann::json> FakeGoogle::log() const {
    std::vector<nlohmann::json> entries;
    std::ifstream in(folder_ / "log.jsonl");
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) entries.push_back(nlohmann::json::parse(line));
    }
    return entries;
}

std::vector<nlohmann::json> FakeGoogle::log_of(std::string_view method,
                                               std::string_view path) const {
    std::vector<nlohmann::json> chosen;
    for (nlohmann::json& entry : log()) {
        // A missing key reads as null here and simply does not match.
        if (entry["method"] == method && entry["path"] == path) chosen.push_back(std::move(entry));
    }
    return chosen;
}

std::filesystem::path FakeGoogle::upload_file(std::string_view session) const {
    return folder_ / "uploads" / (std::string(session) + ".bin");
}

bool FakeGoogle::wait_until_held(std::string_view name, std::chrono::milliseconds limit) const {
    const auto marker = folder_ / (std::string(name) + ".waiting");
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The marker is tested before the clock, so a zero limit still gets one look.
    while (!std::filesystem::exists(marker)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void FakeGoogle::release(std::string_view name) const {
    std::ofstream(folder_ / std::string(name)).flush();
}

namespace {

// The stand-in reads these files for every request: a rename makes each write whole.
void replace_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    const auto part = path.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out.flush()) throw std::runtime_error("cannot write " + part);
    }
    std::filesystem::rename(part, path);
}

}  // namespace

void FakeGoogle::set_videos(const nlohmann::json& items) const {
    replace_file(folder_ / "videos.json", items.dump());
}

void FakeGoogle::set_knobs(const nlohmann::json& knobs) const {
    replace_file(folder_ / "knobs.json", knobs.dump());
}

void FakeGoogle::put_file(std::string_view path, std::string_view bytes) const {
    // Dropping the leading slash matters: appending an absolute path would discard folder_. With
    // it gone, "/vi/a.jpg" lands in files/vi/a.jpg.
    const std::filesystem::path relative = std::filesystem::path(path).relative_path();
    replace_file(folder_ / "files" / relative, bytes);
}

}  // namespace kestrava::test
