#include "cloud/linked_state.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/https_client.h"
#include "youtube/cloud_index.h"
#include "youtube/reconcile.h"
#include "youtube/sign_in_support.h"

namespace kestrava::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMeta = "user.lanternal.meta";

std::vector<std::string> with_refresh_token(std::vector<std::string> options) {
    options.insert(options.end(), {"--refresh-token", "rt-0"});
    return options;
}

YouTubeState load_state(const ScratchDir& scratch, const FakeGoogle& google) {
    start_https_layer();
    fs::create_directories(scratch / "data");
    // Entries left by an earlier test in this process would otherwise show up in this one.
    cloud_index.lock()->clear();
    YouTubeState state = YouTubeState::load(
        scratch / "data" / "youtube.dat",
        fake_google_service(google, scratch.path(),
                            std::make_shared<Guarded<std::optional<std::string>>>()));
    // Set after the load, which returns a whole new state and would replace an account set
    // earlier.
    state.account = linked_account();
    return state;
}

}  // namespace

Account linked_account(std::string scope) {
    return Account{.client_id = "cid.apps.example",
                   .client_secret = "secret",
                   .refresh_token = "rt-0",
                   .channel = "Канал",
                   .privacy = "unlisted",
                   .scope = std::move(scope),
                   .channel_id = std::string(kChannelId)};
}

// The error object is dumped to text first and stored as the rule's "body" string, then the rule
// itself is dumped. The body is therefore JSON inside a JSON string.
std::string error_rule(std::string_view when, int status, std::string_view message,
                       std::string_view reason) {
    const nlohmann::json error = {
        {"error", {{"code", status}, {"message", message}, {"errors", {{{"reason", reason}}}}}}};
    return nlohmann::json{{"when", when}, {"status", status}, {"body", error.dump()}}.dump();
}

CloudVideo cloud_row(std::string id, std::string title) {
    CloudVideo row;
    row.id = std::move(id);
    // The title is copied here before the next line moves it away; in the other order the snippet
    // would hold a moved-from string.
    row.snippet = nlohmann::json{{"title", title}, {"categoryId", "20"}};
    row.title = std::move(title);
    row.duration_text = "0:00";
    return row;
}

// Members are built in their declared order, scratch, google, state, and state needs the other
// two. Reordering them in the class would hand load_state objects that do not exist yet.
LinkedState::LinkedState(std::vector<std::string> options)
    : google(with_refresh_token(std::move(options))), state(load_state(scratch, google)) {}

fs::path LinkedState::uploaded_file(std::string_view name, std::string_view video_id,
                                    std::string_view channel) {
    return uploaded_file(state, name, video_id, channel);
}

fs::path LinkedState::uploaded_file(YouTubeState& into, std::string_view name,
                                    std::string_view video_id, std::string_view channel) {
    const fs::path path = scratch / "Kestrava" / name;
    write_bytes(path, std::string("video of ") + std::string(name));
    const std::string meta = R"({"title":"Босс"})";
    // EXPECT rather than ASSERT, because ASSERT macros can't be used in a function that returns a
    // value. The scratch file system has to support user attributes.
    EXPECT_EQ(::setxattr(path.c_str(), kMeta, meta.data(), meta.size(), 0), 0) << path;
    // record_upload takes a cancel flag; this one stays false, so the recording runs through.
    const std::atomic<bool> cancel{false};
    EXPECT_TRUE(record_upload(*into.uploaded, into.videos_path, path,
                              "https://youtu.be/" + std::string(video_id), cancel, channel));
    return path;
}

bool settle_state(YouTubeState& state) {
    for (int i = 0; i < 1500; ++i) {
        if (!state.pump()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::size_t LinkedState::requests(std::string_view method) const {
    return google.log_of(method, "/youtube/v3/videos").size();
}

// The attribute has no closing zero byte, so the string is built from the returned length. A value
// over 4096 bytes fails to read and gives an empty string, like an absent one.
std::string meta_attribute(const fs::path& file) {
    char buffer[4096];
    const ssize_t got = ::getxattr(file.c_str(), kMeta, buffer, sizeof buffer);
    return got < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(got));
}

}  // namespace kestrava::test
