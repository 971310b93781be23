// The player's upload panel in the frame driver, on a real YouTube client: the mode
// each state of the client gives, and what the panel's buttons do, against the
// stand-in for Google where they reach the site.
#include "player/upload_panel.h"

#include <GLFW/glfw3.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gallery/display_title.h"
#include "support/scratch.h"
#include "theme/palette.h"
#include "theme/title_field.h"
#include "tools/fake_google_server.h"
#include "ui/frame_driver.h"
#include "youtube/account.h"
#include "youtube/process_wide.h"
#include "youtube/sign_in_support.h"
#include "youtube/upload_counters.h"
#include "youtube/uploaded_videos.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kRefreshToken = "rt-panel-test";
constexpr std::string_view kProcessingHint =
    "YouTube ещё несколько минут обрабатывает видео после загрузки.";
constexpr std::string_view kReconnectHint =
    "Чтобы удалять ролики отсюда, на странице «Облако» нажмите «Отключить» и войдите заново: "
    "нужно разрешение на управление роликами.";
constexpr std::string_view kEditsWarning =
    "Загрузится файл без несохранённых правок. Чтобы загрузить нарезку, сначала нажмите "
    "«Сохранить» и откройте её.";
constexpr Color kRed{235, 87, 87, 255};

// The channel id UC1 is what listed() entries are measured against: an entry for UC1 gives the
// uploaded mode, one for UC2 leaves the form. The manage scope is granted here; the case without
// it overwrites the field.
Account linked_account() {
    Account account;
    account.client_id = "client";
    account.client_secret = "secret";
    account.refresh_token = kRefreshToken;
    account.channel = "K";
    account.channel_id = "UC1";
    account.scope = std::string(kManageScope);
    return account;
}

// The text means something different in the phases used here: the video's address for Done, the
// reason for Failed, and nothing for Running.
UploadJob job_of(const fs::path& path, UploadPhase phase, std::string text, float progress) {
    UploadJob job;
    job.path = path;
    job.state->set(UploadState{phase, std::move(text)});
    job.progress->set(progress);
    return job;
}

// The panel of one file in the scene window; the client starts unlinked and the
// test shapes it.
struct Panel {
    // Members are initialised in the order of declaration: file is built from dir, and page from
    // file, so these two have to stay ahead of page.
    test::ScratchDir dir;
    fs::path file = dir / "media" / "Replays" / "replay_2025-03-12_14-05-33.mp4";
    YouTubeState youtube;
    PlayerPage page;
    PlayerAction action;
    test::FrameDriver driver;
    // Clearing action first keeps a request from an earlier pass out of the next one. The closure
    // holds this, so a copied Panel would go on drawing the original.
    std::function<void()> draw = [this] {
        action = {};
        upload_section(youtube, action, page);
    };

    // The file is not a real video, so its length and picture size are handed over as ProbeInfo.
    // The initialiser list runs before the body: Player is constructed before the file is written.
    Panel()
        : page(Player("/bin/true", file, ProbeInfo{.duration = 20.0, .width = 64, .height = 36})) {
        test::write_bytes(file, std::string(256 * 1024, 'k'));
    }

    void link() { youtube.account = linked_account(); }
    void listed(std::string channel) {
        youtube.uploaded->lock()->emplace(upload_key(file),
                                          Video{"vid1", std::move(channel), false});
    }
    bool shows(std::string_view text) const { return driver.drawn().has_text(text); }
};

// A fresh Panel is shaped for each case, then the mode is asked from upload_panel_view() directly
// and the drawn frames are checked against the same state.
TEST(UploadPanelModes, FollowTheClientsState) {
    // Jobs name the file as another spelling of the same path.
    const auto same_file = [](const fs::path& file) {
        // Gives a path ending in Replays/./replay_2025-03-12_14-05-33.mp4. fs::path compares
        // element by element and finds it unequal to the plain one, so matching jobs by raw path
        // would miss them.
        return file.parent_path() / "." / file.filename();
    };
    struct Case {
        const char* name;
        std::function<void(Panel&)> shape;
        UploadPanelMode mode;
        std::vector<std::string_view> texts;  // drawn
        std::vector<std::string_view> items;  // in the item log
    };
    const std::vector<Case> cases = {
        {"not connected, even while an upload of the file runs",
         [&](Panel& p) {
             p.youtube.jobs.push_back(job_of(same_file(p.file), UploadPhase::Running, "", 0.5f));
         },
         UploadPanelMode::NotConnected,
         {"YouTube не подключён."},
         {"Подключить"}},
        {"uploading at 0.42",
         [&](Panel& p) {
             p.link();
             // As a float, 0.42 is slightly below 0.42, and 100 times it in double is about
             // 41.9999987, so simply cutting that to an integer would show 41%.
             p.youtube.jobs.push_back(job_of(same_file(p.file), UploadPhase::Running, "", 0.42f));
         },
         UploadPanelMode::Uploading,
         {"Загружаю на канал «K»… 42%",
          "Можно закрыть повтор и играть дальше: загрузка идёт в фоне."},
         {}},
        {"uploaded, with the scope",
         [](Panel& p) {
             p.link();
             p.listed("UC1");
         },
         UploadPanelMode::Uploaded,
         {kProcessingHint},
         {}},
        {"uploaded, without the scope",
         [](Panel& p) {
             p.link();
             // Overwrites the manage scope that link() set. The mode stays Uploaded; what changes
             // is the hint, which now asks for a new sign-in.
             p.youtube.account->scope = "https://www.googleapis.com/auth/youtube.upload";
             p.listed("UC1");
         },
         UploadPanelMode::Uploaded,
         {kReconnectHint},
         {}},
        {"uploaded by this run's job",
         [&](Panel& p) {
             p.link();
             p.youtube.jobs.push_back(
                 job_of(same_file(p.file), UploadPhase::Done, "https://youtu.be/vid1", 1.0f));
         },
         UploadPanelMode::Uploaded,
         {kProcessingHint},
         {}},
        {"failed",
         [&](Panel& p) {
             p.link();
             p.youtube.jobs.push_back(
                 job_of(same_file(p.file), UploadPhase::Failed, "нет сети", 0.3f));
         },
         UploadPanelMode::Failed,
         {"Не удалось загрузить: нет сети"},
         {"Повторить", "Скрыть"}},
        {"form",
         [](Panel& p) { p.link(); },
         UploadPanelMode::Form,
         {"Загрузка на канал «K»"},
         {"title_field", "yt_privacy", "Загрузить"}},
        {"uploaded to another channel: the finished job is ignored",
         [&](Panel& p) {
             p.link();
             p.listed("UC2");
             // The same finished job gave the uploaded mode above; the entry under UC2, which is
             // not the account's channel, is what brings the form back.
             p.youtube.jobs.push_back(
                 job_of(same_file(p.file), UploadPhase::Done, "https://youtu.be/vid1", 1.0f));
         },
         UploadPanelMode::Form,
         {"Загрузка на канал «K»"},
         {"Загрузить"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        c.shape(p);
        EXPECT_EQ(upload_panel_view(p.youtube, p.file).mode, c.mode);
        p.driver.frames(2, p.draw);
        for (std::string_view text : c.texts) EXPECT_TRUE(p.shows(text)) << text;
        for (std::string_view label : c.items) EXPECT_TRUE(p.driver.find_item(label)) << label;
        // Each mode draws only its own pieces.
        if (c.mode != UploadPanelMode::Form) {
            EXPECT_FALSE(p.driver.find_item("Загрузить"));
        }
        if (c.mode != UploadPanelMode::Uploaded) {
            EXPECT_FALSE(p.shows(kProcessingHint));
            EXPECT_FALSE(p.shows(kReconnectHint));
        }
    }
}

TEST(UploadPanelModes, FailureAndClientErrorAreRed) {
    Panel p;
    p.link();
    p.youtube.jobs.push_back(job_of(p.file, UploadPhase::Failed, "нет сети", 0.3f));
    p.driver.frame(p.draw);
    EXPECT_EQ(p.driver.drawn().find_text("Не удалось загрузить: нет сети")->colour, kRed);

    // With the failed job gone the listing sets the mode, so the error text is checked on an
    // uploaded file and not beside a failure.
    p.youtube.jobs.clear();
    p.listed("UC1");
    p.youtube.error_text = "Не удалось удалить с YouTube: квота";
    p.driver.frame(p.draw);
    EXPECT_EQ(p.driver.drawn().find_text("Не удалось удалить с YouTube: квота")->colour, kRed);
}

TEST(UploadPanelActions, HideGivesTheFormBack) {
    Panel p;
    p.link();
    p.youtube.jobs.push_back(job_of(p.file, UploadPhase::Failed, "нет сети", 0.3f));
    p.driver.frame(p.draw);
    p.driver.click("Скрыть", p.draw);
    EXPECT_TRUE(p.youtube.jobs.empty());
    p.driver.frame(p.draw);
    EXPECT_TRUE(p.driver.find_item("Загрузить"));
}

TEST(UploadPanelActions, ConfirmationRowCancelClosesThePanel) {
    Panel p;
    p.link();
    p.listed("UC1");
    // Panel::draw calls upload_section() whatever this flag says; it is set so that Cancel can be
    // seen to clear it along with offer_delete.
    p.page.upload_panel_open = true;
    p.page.offer_delete = true;
    p.driver.frame(p.draw);
    EXPECT_TRUE(p.shows(
        "Ролик удалится с канала навсегда, вернуть его будет нельзя. Файл на ПК останется."));
    EXPECT_TRUE(p.shows(kProcessingHint));
    p.driver.click("Отмена", p.draw);
    EXPECT_FALSE(p.page.offer_delete);
    EXPECT_FALSE(p.page.upload_panel_open);
}

TEST(UploadPanelForm, EditsWarningAndTitle) {
    Panel p;
    p.link();
    p.driver.frame(p.draw);
    EXPECT_EQ(p.page.upload_title, display_title(p.file));
    EXPECT_FALSE(p.shows(kEditsWarning));

    p.page.player.add_range(true, 5.0, 8.0);
    p.driver.frame(p.draw);
    const std::optional<test::DrawnText> warning = p.driver.drawn().find_text(kEditsWarning);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->colour, (Color{242, 201, 76, 255}));
    EXPECT_FLOAT_EQ(warning->size, 13.0f);

    // A title the user cleared is filled again in the next pass.
    p.page.upload_title.clear();
    p.driver.frame(p.draw);
    EXPECT_EQ(p.page.upload_title, display_title(p.file));

    // 150 pasted characters into an empty field: the first 100 stay.
    p.driver.click("title_field", p.draw);
    // Select all and Delete empty the field while it is being edited. A default title filled back
    // in before the paste would break the prefix check below.
    p.driver.key(GLFW_KEY_A, p.draw, GLFW_MOD_CONTROL);
    p.driver.key(GLFW_KEY_DELETE, p.draw);
    std::string pasted;
    // Two-byte and one-byte characters alternate, which shows that the limit counts code points:
    // the 100 kept ones are 50 of each, 150 bytes. A limit of 100 bytes would cut through the 34th
    // ж.
    for (int i = 0; i < 150; ++i) pasted += i % 2 == 0 ? "ж" : "w";
    p.driver.paste(pasted, p.draw);
    EXPECT_EQ(code_point_count(p.page.upload_title), 100u);
    EXPECT_TRUE(pasted.starts_with(p.page.upload_title));
}

// A linked client whose service is the stand-in, with youtube.dat in a scratch folder.
struct LinkedPanel : Panel {
    test::FakeGoogle google;
    fs::path data = dir / "data";

    explicit LinkedPanel(std::vector<std::string> options = {})
        : google(with_token(std::move(options))) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        fs::create_directories(data);
        const YouTubeService service = test::fake_google_service(
            google, dir / "keys", std::make_shared<test::BrowserSlot::element_type>());
        // load() replaces the whole client state, so the account has to be linked after it. The
        // folder is new and holds no youtube.dat yet.
        youtube = YouTubeState::load(data / "youtube.dat", service);
        link();
        current_account.set(youtube.account);
    }

    // The body runs before google and the scratch folder are destroyed, so a running upload still
    // has its server and its file. EXPECT is used because GoogleTest's ASSERT macros cannot stand
    // in a destructor.
    ~LinkedPanel() { EXPECT_TRUE(settle(60s)); }

    // Static because it runs in the initialiser list, to make google's argument, before the
    // derived members exist.
    static std::vector<std::string> with_token(std::vector<std::string> options) {
        options.insert(options.end(), {"--refresh-token", kRefreshToken});
        return options;
    }

    // Pumps until no upload runs; false after `limit`.
    bool settle(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // pump() stands first so that it runs in each round, whatever the counter says. Both
            // have to be quiet before the wait ends.
            if (!youtube.pump() && uploads_in_flight.load() == 0) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    LinkedPanel(const LinkedPanel&) = delete;
    LinkedPanel& operator=(const LinkedPanel&) = delete;
};

TEST(UploadPanelActions, UploadRunsAtTheStandInThenShowsTheProcessingHint) {
    LinkedPanel p({"--hold-final"});
    p.driver.frame(p.draw);
    p.page.upload_title = "Мой повтор";
    p.driver.click("Загрузить", p.draw);
    ASSERT_EQ(p.youtube.jobs.size(), 1u);
    ASSERT_TRUE(p.google.wait_until_held("release-final", 60s));
    p.driver.frame(p.draw);
    const std::vector<test::DrawnText> texts = p.driver.drawn().texts();
    // Compares the beginning alone, since the percentage at this moment is not fixed.
    EXPECT_TRUE(std::ranges::any_of(texts, [](const test::DrawnText& t) {
        return t.utf8.starts_with("Загружаю на канал «K»… ");
    }));

    p.google.release("release-final");
    ASSERT_TRUE(p.settle(60s));
    p.driver.frame(p.draw);
    EXPECT_TRUE(p.shows(kProcessingHint));
    const auto posts = p.google.log_of("POST", "/upload/youtube/v3/videos");
    ASSERT_EQ(posts.size(), 1u);
}

TEST(UploadPanelActions, RetryFillsAnEmptyTitle) {
    LinkedPanel p;
    p.youtube.jobs.push_back(job_of(p.file, UploadPhase::Failed, "нет сети", 0.3f));
    p.driver.frame(p.draw);
    // The failed mode does not draw the form, and drawing the form is what fills the title
    // elsewhere, so the retry has to fill it itself.
    ASSERT_TRUE(p.page.upload_title.empty());
    p.driver.click("Повторить", p.draw);
    EXPECT_EQ(p.page.upload_title, display_title(p.file));
    ASSERT_EQ(p.youtube.jobs.size(), 1u);
    // The retry leaves one job, not two. Its phase is compared just with Failed, since the upload
    // runs in the background and may be further on by now.
    EXPECT_NE(p.youtube.jobs[0].read_state().phase, UploadPhase::Failed);
}

TEST(UploadPanelActions, PrivacyPickRewritesTheAccountOnce) {
    LinkedPanel p;
    const fs::path account_file = p.data / "youtube.dat";
    p.driver.frame(p.draw);
    p.driver.click("yt_privacy", p.draw);
    p.driver.frame(p.draw);
    p.driver.click("Приватный", p.draw);
    EXPECT_EQ(p.youtube.account->privacy, "private");
    const std::optional<Account> saved =
        read_account_file(account_file, p.youtube.service.protect_place);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->privacy, "private");

    // A rewrite through a new file would change the inode, a rewrite in place the modification
    // time. Both staying equal over three more passes shows that drawing does not save again.
    struct stat before {};
    ASSERT_EQ(stat(account_file.c_str(), &before), 0);
    p.driver.frames(3, p.draw);
    struct stat after {};
    ASSERT_EQ(stat(account_file.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_TRUE(p.driver.drawn().has_text("Приватный"));
}

}  // namespace
}  // namespace kestrava
