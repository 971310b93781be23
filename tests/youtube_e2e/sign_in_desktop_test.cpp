/*
 * Runs the whole YouTube sign-in against a fake Google server, with a fake browser started through
 * a private desktop instead of the user's own. Desktop writes the handler files and points the
 * process environment at them, so a link handed to open_in_shell reaches fake_browser.py. The test
 * pumps the state until signing in ends, then compares three records of the same run: the account
 * in memory and on disk, the page the browser saved, and the requests the server logged.
 * Disconnecting comes last, because its revocation finishes in the background.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bus_support.h"
#include "platform/https_client.h"
#include "platform/shell_open.h"
#include "support/scratch.h"
#include "youtube/pkce.h"
#include "youtube/process_wide.h"
#include "youtube/sign_in.h"
#include "youtube/sign_in_support.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits for `ready` up to `limit`, checking every 20 ms.
template <class Ready>
bool wait_for(Ready ready, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // The condition runs before the deadline is looked at, so it is tried at least once and a
    // success during the last sleep still counts. It runs on the calling thread, which lets a
    // caller do work inside it.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The test's own desktop: a private session bus and XDG folders in which
// fake_browser.py is the default https handler.
struct Desktop {
    test::SocketDir sockets;
    test::ScratchDir files;
    test::PrivateBus bus;
    // Built from `files`, so it must stay declared after it.
    fs::path page = files / "page.txt";
    GDBusConnection* shared = nullptr;

    explicit Desktop(const fs::path& ca_file) {
        const fs::path config = sockets / "config";
        const fs::path data_home = files / "xdg-data";
        // The file name here must match the one in mimeapps.list below, which is how the https
        // scheme leads to this entry. The launcher puts the link in place of %u.
        test::write_bytes(data_home / "applications" / "kestrava-fake-browser.desktop",
                          "[Desktop Entry]\nType=Application\nName=Fake browser\n"
                          "Exec=/usr/bin/python3 \"" KESTRAVA_TOOLS_DIR
                          "/fake_browser.py\" --ca \"" +
                              ca_file.string() + "\" --out \"" + page.string() +
                              "\" %u\nMimeType=x-scheme-handler/https;\n");
        test::write_bytes(config / "mimeapps.list",
                          "[Default Applications]\n"
                          "x-scheme-handler/https=kestrava-fake-browser.desktop\n");
        // GLib keeps the folders and the session bus it first finds, so the environment must be
        // set before the g_bus_get_sync call below.
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_DATA_DIRS", "/usr/share", 1);
        setenv("XDG_CONFIG_DIRS", (sockets / "etc").c_str(), 1);
        setenv("XDG_CACHE_HOME", (sockets / "cache").c_str(), 1);
        setenv("GIO_USE_VFS", "local", 1);
        // GIO announces launches on its shared session connection, which must not end
        // the process when the private bus goes.
        shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (shared != nullptr) g_dbus_connection_set_exit_on_close(shared, FALSE);
    }
    ~Desktop() {
        // Runs before the members are destroyed, so the reference is dropped while `bus` still
        // exists.
        if (shared != nullptr) g_object_unref(shared);
    }
};

// Lists the names in order, undecoded and with repeats: "a=1&b&c=3" gives a, b, c. A piece without
// '=' is a name as a whole, and a trailing '&' adds nothing.
std::vector<std::string> parameter_names(std::string_view query) {
    std::vector<std::string> names;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        names.emplace_back(piece.substr(0, piece.find('=')));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return names;
}

TEST(YouTubeE2E, SignInThroughDesktopHandler) {
    start_https_layer();
    // Comes before the desktop, whose browser entry needs the path of this server's CA file.
    const test::FakeGoogle google;
    const Desktop desktop(google.ca_file());
    ASSERT_TRUE(desktop.bus.started());
    const test::ScratchDir home;
    YouTubeService service = test::fake_google_service(
        google, home / "home", std::make_shared<Guarded<std::optional<std::string>>>());
    service.open_browser = [](std::string_view url) { return open_in_shell(url); };
    fs::create_directories(home / "data");
    const fs::path dat = home / "data" / "youtube.dat";
    YouTubeState state = YouTubeState::load(dat, service);

    state.start_sign_in();
    ASSERT_TRUE(wait_for(
        [&] {
            // Pumping is part of the condition, so the sign-in moves on with each check.
            state.pump();
            return !state.signing_in();
        },
        10s))
        << "no account within 10 s";
    // Signing in also ends when it fails, so the account is checked separately and the error text
    // is printed.
    ASSERT_TRUE(state.account) << state.error_text;
    EXPECT_EQ(state.account->channel, "Канал");
    EXPECT_EQ(state.account->channel_id, "UC1");
    EXPECT_EQ(read_account_file(dat, service.protect_place), state.account);
    // The browser is a separate process and may save its page after the account has arrived.
    ASSERT_TRUE(wait_for([&] { return fs::exists(desktop.page); }, 10s));
    const std::string body = sign_in_page_body(kSignInDonePage);
    EXPECT_EQ(body.size(), 232u);
    EXPECT_EQ(test::read_bytes(desktop.page), "200\n" + body);

    const auto authorizations = google.log_of("GET", "/o/oauth2/v2/auth");
    const auto tokens = google.log_of("POST", "/token");
    // Exactly one request of each kind is expected, which also makes the [0] lookups below valid.
    ASSERT_EQ(authorizations.size(), 1u);
    ASSERT_EQ(tokens.size(), 1u);
    const std::string query = authorizations[0]["query"];
    const std::string form = tokens[0]["body"];
    EXPECT_EQ(parameter_names(query),
              (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope",
                                        "access_type", "prompt", "state", "code_challenge",
                                        "code_challenge_method"}));
    const auto verifier = query_param(form, "code_verifier");
    ASSERT_TRUE(verifier);
    EXPECT_EQ(verifier->size(), 64u);
    // Recomputing the challenge from the verifier in the token request ties the two requests to
    // one PKCE pair.
    EXPECT_EQ(query_param(query, "code_challenge"), code_challenge(*verifier));
    EXPECT_EQ(query_param(query, "code_challenge_method"), "S256");
    const auto redirect_uri = query_param(query, "redirect_uri");
    ASSERT_TRUE(redirect_uri);
    EXPECT_TRUE(redirect_uri->starts_with("http://127.0.0.1:")) << *redirect_uri;
    EXPECT_EQ(query_param(form, "redirect_uri"), redirect_uri);

    state.disconnect();
    EXPECT_FALSE(fs::exists(dat));
    // The account file is gone when disconnect returns, but the revocation is sent from another
    // thread and has to be waited for.
    ASSERT_TRUE(wait_for([&] { return !google.log_of("POST", "/revoke").empty(); }, 10s));
    EXPECT_EQ(google.log_of("POST", "/revoke")[0]["body"], "token=rt-1");
    // The revocation's thread ends before the process does.
    EXPECT_TRUE(wait_for([] { return revocations_running() == 0; }, 20s));
}

}  // namespace
}  // namespace kestrava
