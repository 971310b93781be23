// The settings' Cloud page in the settings window: what each connection state shows,
// the privacy choice writing youtube.dat only for a new value, the sign-in and its
// cancel, hiding the problems log and signing out against the stand-in for Google.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/https_client.h"
#include "settings_window_fixture.h"
#include "theme/fonts.h"
#include "theme/text.h"
#include "youtube/account.h"
#include "youtube/service.h"
#include "youtube/sign_in.h"
#include "youtube/sign_in_support.h"
#include "youtube/youtube_state.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Https requests from the tests' own threads need libcurl's global set-up first.
const bool https_ready = (start_https_layer(), true);

constexpr std::string_view kSignIn = "Войти через Google";
constexpr std::string_view kWait = "Войдите в Google в открывшемся браузере…";
constexpr std::string_view kManageHint =
    "Чтобы удалять загруженные ролики прямо из программы, нажмите «Отключить» и войдите заново: "
    "Google спросит разрешение на управление роликами.";
// In the order in which the page draws them from top to bottom; the geometry test relies on it.
const std::vector<std::string_view> kOptions = {"По ссылке", "Открытый", "Приватный"};

// The values go in by position, so a change in the order of Account's fields has to be followed
// here. "rt-7" is the token that the disconnect test expects in the revocation's body.
Account channel_account(std::string privacy, std::string scope) {
    return Account{"cid.apps.example", "secret",         "rt-7", "Мой канал",
                   std::move(privacy), std::move(scope), "UC7"};
}

// Waits for `ready` up to `limit`.
bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    // The condition is tried before the clock, so one that already holds returns without a sleep,
    // and a failure is reported only after a try that came out false.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

struct CloudPageTest : test::SettingsWindowFixture {
    // Built from the base's scratch folder while the fixture is constructed, so scratch has to be
    // ready before SetUp runs.
    fs::path dat = scratch / "data" / "youtube.dat";
    // Handed to the fake service in load(); the sign-in test reads from it the address that the
    // browser step was given.
    test::BrowserSlot browser = std::make_shared<Guarded<std::optional<std::string>>>();

    // The base goes first, then page 5, the Cloud page, is selected. The data folder is made here
    // because load() writes youtube.dat into it.
    void SetUp() override {
        SettingsWindowFixture::SetUp();
        app.settings_page = 5;
        fs::create_directories(dat.parent_path());
    }

    // The client as the program loads it, aimed at the stand-in, with youtube.dat
    // holding `account` when one is given.
    YouTubeService load(const test::FakeGoogle& google, const std::optional<Account>& account) {
        // The service comes first because the account file is written with its protect_place, and
        // YouTubeState::load then reads the file with the same service. Callers that read the file
        // back need the returned service for the same reason.
        YouTubeService service = test::fake_google_service(google, scratch / "home", browser);
        if (account) {
            // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which a function with
            // a result cannot do.
            EXPECT_TRUE(write_account_file(*account, dat, service.protect_place));
        }
        app.youtube = YouTubeState::load(dat, service);
        return service;
    }

    bool shown(std::string_view label) const { return item(label) != nullptr; }
    // An option that is not drawn counts as not selected, so a false result does not prove that
    // the option is on the page.
    bool selected(std::string_view label) const {
        const LoggedItem* option = item(label);
        return option != nullptr && (option->state & item_state::kOn) != 0;
    }
};

// One connection state: set changes a fresh YouTubeState, and the other fields say what the page
// must then show and leave out.
struct StateRow {
    const char* what;
    std::function<void(YouTubeState&)> set;
    std::vector<std::string_view> shown;
    std::vector<std::string_view> absent;
    std::optional<std::string_view> selected;  // the one option drawn as selected
};

TEST_F(CloudPageTest, EachStateShowsItsRows) {
    const std::vector<StateRow> rows = {
        {"not connected",
         [](YouTubeState&) {},
         {kSignIn,
          "Google может предупредить, что приложение не проверено: нажмите «Дополнительно» → "
          "«Перейти»."},
         {kWait, "Отмена", "Отключить", "Подключён", "По ссылке"},
         std::nullopt},
        {"sign-in pending",
         [](YouTubeState& y) {
             y.sign_in = std::make_shared<Guarded<std::optional<SignInMessage>>>();
         },
         {kWait, "Отмена"},
         {kSignIn, "Отключить"},
         std::nullopt},
        {"connected with the management scope",
         [](YouTubeState& y) { y.account = channel_account("public", std::string(kManageScope)); },
         {"Мой канал", "Подключён", "Отключить", "По ссылке", "Открытый", "Приватный"},
         {kManageHint, kSignIn, kWait},
         "Открытый"},
        {"connected without it",
         [](YouTubeState& y) { y.account = channel_account("private", "openid"); },
         {"Мой канал", kManageHint, "Приватный"},
         {kSignIn},
         "Приватный"},
        {"privacy outside the table",
         [](YouTubeState& y) { y.account = channel_account("friends", "openid"); },
         {"По ссылке", "Открытый", "Приватный"},
         {},
         std::nullopt},
    };
    for (const StateRow& row : rows) {
        SCOPED_TRACE(row.what);
        // Starting from an empty state keeps the previous row's account or pending sign-in out of
        // this one.
        app.youtube = YouTubeState();
        row.set(app.youtube);
        frames(2);
        for (std::string_view label : row.shown) EXPECT_TRUE(shown(label)) << label;
        for (std::string_view label : row.absent) EXPECT_FALSE(shown(label)) << label;
        if (!app.youtube.account) continue;
        for (std::string_view option : kOptions) {
            // An empty optional equals no label, so for the privacy "friends" each option must be
            // unselected. For "public" the comparison is true for "Открытый" alone.
            EXPECT_EQ(selected(option), row.selected == option) << option;
        }
    }
}

TEST_F(CloudPageTest, PrivacyOptionsAreCompactRadiosOneBelowTheOther) {
    app.youtube.account = channel_account("unlisted", "openid");
    frames(2);
    float previous_bottom = 0;
    for (std::string_view option : kOptions) {
        SCOPED_TRACE(option);
        const LoggedItem* card = item(option);
        ASSERT_NE(card, nullptr);
        EXPECT_FLOAT_EQ(card->max.y - card->min.y, 30);
        // The width follows the label: the text's width at size 16 plus 32 for everything around
        // it.
        EXPECT_FLOAT_EQ(card->max.x - card->min.x, text_size(Family::Regular, 16, option).x + 32);
        // Half a point of overlap is tolerated, so cards that touch still pass. For the first card
        // the bound is the window's top.
        EXPECT_GT(card->min.y, previous_bottom - 0.5f);
        previous_bottom = card->max.y;
    }
}

TEST_F(CloudPageTest, ProblemsShowWholeListFirstAndTheLogHides) {
    app.youtube.problems_log = "первая строка\nвторая строка\nтретья строка";
    app.youtube.list_problem = "Не удалось прочитать список загрузок";
    app.youtube.error_text = "Не удалось сохранить youtube.dat";
    frames(2);
    // These are ASSERTs because the comparisons below dereference the items, which are null when a
    // text was not drawn.
    ASSERT_TRUE(shown(app.youtube.problems_log));
    ASSERT_TRUE(shown(app.youtube.list_problem));
    ASSERT_TRUE(shown(app.youtube.error_text));
    EXPECT_LT(item(app.youtube.problems_log)->max.y, item(app.youtube.list_problem)->min.y);
    EXPECT_LT(item(app.youtube.list_problem)->max.y, item(app.youtube.error_text)->min.y);

    click("Скрыть");
    EXPECT_TRUE(app.youtube.problems_log.empty());
    // The click has already emptied the log; another frame is drawn so that the lookups below see
    // the page without it.
    frame();
    EXPECT_FALSE(shown("Скрыть"));
    EXPECT_TRUE(shown(app.youtube.list_problem)) << "only the log has a hide action";
    EXPECT_TRUE(shown(app.youtube.error_text));
}

// Identifies one written state of a file: replacing the file changes the inode, and writing in
// place changes the modification time, which is compared down to the nanosecond.
struct FileStamp {
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const FileStamp& other) const {
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

FileStamp stamp(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {info.st_ino, info.st_mtim};
}

TEST_F(CloudPageTest, OnlyANewPrivacyRewritesTheAccountFileOnce) {
    ASSERT_TRUE(https_ready);
    const test::FakeGoogle google;
    const YouTubeService service = load(google, channel_account("unlisted", "openid"));
    ASSERT_TRUE(app.youtube.account);
    frames(2);
    // Taken after the first frames, so it is the baseline for the clicks alone.
    const FileStamp before = stamp(dat);

    click("По ссылке");
    frames(2);
    EXPECT_EQ(stamp(dat), before) << "the selected option writes nothing";

    click("Приватный");
    ASSERT_TRUE(app.youtube.account);
    EXPECT_EQ(app.youtube.account->privacy, "private");
    // Read back from disk, since the account in memory would show the new value even if nothing
    // had been saved.
    const std::optional<Account> stored = read_account_file(dat, service.protect_place);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->privacy, "private");
    const FileStamp written = stamp(dat);
    EXPECT_NE(written.inode, before.inode) << "youtube.dat was replaced";
    // Further frames with the new choice in place would expose a write repeated on each pass.
    frames(3);
    EXPECT_EQ(stamp(dat), written) << "written once";
    EXPECT_TRUE(selected("Приватный"));
    EXPECT_FALSE(selected("По ссылке"));
    // Changing the privacy is a local matter: neither click sent a request.
    EXPECT_TRUE(google.log().empty());
}

TEST_F(CloudPageTest, SignInShowsTheWaitRowAndCancelEndsItAtOnce) {
    ASSERT_TRUE(https_ready);
    const test::FakeGoogle google;
    load(google, std::nullopt);
    frames(2);
    click(kSignIn);
    ASSERT_TRUE(app.youtube.signing_in());
    // A copy of the shared channel, taken before the cancel. The state lets go of the sign-in
    // then, while the worker still puts its final message into this channel.
    const SignInChannel channel = *app.youtube.sign_in;
    EXPECT_FALSE(test::browser_address(browser).empty()) << "the browser step ran";
    frame();
    EXPECT_TRUE(shown(kWait));
    EXPECT_FALSE(shown(kSignIn));

    click("Отмена");
    EXPECT_FALSE(app.youtube.signing_in()) << "in the pass of the click";
    frame();
    EXPECT_TRUE(shown(kSignIn));
    ASSERT_TRUE(wait_for([&] { return channel->lock()->has_value(); }, 10s))
        << "the worker gave up";
    // Checked only after the worker's message has arrived, so an account file written late by a
    // cancelled sign-in would be noticed.
    EXPECT_FALSE(fs::exists(dat));
    EXPECT_FALSE(app.youtube.account);
}

TEST_F(CloudPageTest, DisconnectDeletesTheAccountFileAndRevokesTheToken) {
    ASSERT_TRUE(https_ready);
    const test::FakeGoogle google;
    load(google, channel_account("unlisted", std::string(kManageScope)));
    ASSERT_TRUE(app.youtube.account);
    frames(2);
    click("Отключить");
    // The account and its file are gone in the pass of the click, without waiting for the server's
    // reply.
    EXPECT_FALSE(app.youtube.account);
    EXPECT_FALSE(fs::exists(dat));
    frame();
    EXPECT_TRUE(shown(kSignIn));
    EXPECT_FALSE(shown("Мой канал"));
    // The revocation runs on a thread of its own, so its request has to be polled for.
    ASSERT_TRUE(wait_for([&] { return !google.log_of("POST", "/revoke").empty(); }, 20s));
    const auto revoked = google.log_of("POST", "/revoke");
    ASSERT_EQ(revoked.size(), 1u);
    EXPECT_EQ(revoked[0]["body"], "token=rt-7");
    // The revocation's thread ends before the process does.
    EXPECT_TRUE(wait_for([] { return revocations_running() == 0; }, 20s));
}

}  // namespace
}  // namespace kestrava
