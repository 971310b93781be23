// Renaming and deleting videos of the Cloud list against the stand-in for Google:
// what is sent, what the rows and the error line show afterwards, and what is
// forgotten on this computer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud/linked_state.h"
#include "support/no_thread_room.h"
#include "youtube/cloud_index.h"
#include "youtube/tag_probe.h"
#include "youtube/upload_job.h"

namespace kestrava {
namespace {

using test::LinkedState;

// Gives a text such as "<0 PUTs>" when there is not exactly one PUT, so the caller's comparison
// fails with the count in its message instead of reading a missing entry. The log keeps the body
// as a string, which is why it is parsed here.
std::string sent_title(const LinkedState& linked) {
    const auto puts = linked.google.log_of("PUT", "/youtube/v3/videos");
    if (puts.size() != 1) return "<" + std::to_string(puts.size()) + " PUTs>";
    return nlohmann::json::parse(puts[0]["body"].get<std::string>())["snippet"]["title"];
}

// Keeps the order of the rows, so comparing the result checks the order of the list as well as its
// content.
std::vector<std::string> titles(const YouTubeState& state) {
    std::vector<std::string> out;
    for (const CloudVideo& row : state.cloud_videos) out.push_back(row.title);
    return out;
}

// Each typed title runs in its own LinkedState, so sent_title() finds the one PUT of that round.
// The state is looked at twice: right after the call, when the job exists but the row is
// unchanged, and after settle(), when the accepted title has reached the row.
TEST(CloudEdit, RenameSendsTheUploadTitleAndShowsItOnceAccepted) {
    struct Row {
        std::string typed;
        std::string sent;
    };
    const std::string long_title = std::string(150, 'x');
    // Angle brackets and outer spaces are dropped before sending. Where nothing is left, as with
    // "<<>> ", the default title goes out instead, and 150 characters are cut to the first 100.
    // The row later shows the sent text, not the typed one.
    const std::vector<Row> rows = {
        {"", "Повтор"},
        {"<<>> ", "Повтор"},
        {"  Босс <с первой> попытки ", "Босс с первой попытки"},
        {long_title, long_title.substr(0, 100)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        LinkedState linked;
        linked.state.cloud_videos = {test::cloud_row("a", "Старое"), test::cloud_row("b", "Б")};
        linked.state.cloud_error = "прежняя ошибка";
        linked.state.rename_cloud_video("a", row.typed);
        ASSERT_TRUE(linked.state.cloud_job);
        EXPECT_EQ(linked.state.cloud_job->video_id, "a");
        EXPECT_EQ(linked.state.cloud_error, "") << "a start empties the error line";
        EXPECT_EQ(linked.state.cloud_videos[0].title, "Старое") << "not before the site accepts";
        ASSERT_TRUE(linked.settle());
        EXPECT_EQ(sent_title(linked), row.sent);
        EXPECT_FALSE(linked.state.cloud_job);
        EXPECT_EQ(titles(linked.state), (std::vector<std::string>{row.sent, "Б"}));
        EXPECT_EQ(linked.state.cloud_videos[0].snippet["title"], row.sent);
        // The category is still in the row, so the new title is put into the snippet it had rather
        // than replacing the whole snippet.
        EXPECT_EQ(linked.state.cloud_videos[0].snippet["categoryId"], "20");
    }
}

// A row whose item had no snippet keeps nothing to send back: the rename still goes
// out with the defaults, and the row's snippet gets the title.
TEST(CloudEdit, ARowWithoutSnippetRenames) {
    LinkedState linked;
    CloudVideo bare;
    bare.id = "a";
    linked.state.cloud_videos = {bare};
    linked.state.rename_cloud_video("a", "Новое");
    ASSERT_TRUE(linked.settle());
    EXPECT_EQ(sent_title(linked), "Новое");
    EXPECT_EQ(linked.state.cloud_videos[0].title, "Новое");
    // The whole object is compared: the defaults that went out with the request are not copied
    // into the row.
    EXPECT_EQ(linked.state.cloud_videos[0].snippet, (nlohmann::json{{"title", "Новое"}}));
}

// A refusal must leave the title and the row's snippet alike untouched, since the snippet is what
// a later rename works from.
TEST(CloudEdit, RefusedRenameKeepsTheTitleAndShowsTheSitesMessage) {
    LinkedState linked(
        {"--rule", test::error_rule("rename", 403, "Этот ролик менять нельзя", "forbidden")});
    linked.state.cloud_videos = {test::cloud_row("a", "Старое")};
    linked.state.rename_cloud_video("a", "Новое");
    ASSERT_TRUE(linked.settle());
    // The line is built from the action's prefix, the site's own message, and then the reason and
    // status in brackets.
    EXPECT_EQ(linked.state.cloud_error,
              "Не удалось переименовать: Этот ролик менять нельзя (forbidden, 403)");
    EXPECT_EQ(titles(linked.state), std::vector<std::string>{"Старое"});
    EXPECT_EQ(linked.state.cloud_videos[0].snippet["title"], "Старое");

    // The next refresh empties the line.
    linked.state.refresh_cloud_list();
    // Checked at once and again after settle(): the refresh empties the line when it starts, and
    // its outcome does not bring the old text back.
    EXPECT_EQ(linked.state.cloud_error, "");
    ASSERT_TRUE(linked.settle());
    EXPECT_EQ(linked.state.cloud_error, "");
}

// One flag, deleted, decides every local check: either the row, upload record, index entry, file
// tag and finished job of "a" all go, or all of them stay. The records of "b" must survive in both
// cases.
TEST(CloudEdit, DeleteOutcomes) {
    struct Row {
        const char* what;
        std::vector<std::string> options;
        bool deleted;
        std::string error;
    };
    // A 404 counts as success with no text. The daily limit gets its own wording in place of the
    // site's "quota", while a refused grant is shown without the prefix about deleting.
    const std::vector<Row> rows = {
        {"deleted", {}, true, ""},
        {"already gone",
         {"--rule", test::error_rule("delete", 404, "Video not found", "videoNotFound")},
         true,
         ""},
        {"daily limit",
         {"--rule", test::error_rule("delete", 403, "quota", "quotaExceeded")},
         false,
         "Не удалось удалить с YouTube: Дневной лимит загрузок через программу исчерпан: "
         "попробуйте завтра"},
        {"refused grant", {"--revoked"}, false, "вход в Google истёк, подключите YouTube заново"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LinkedState linked(row.options);
        const auto a = linked.uploaded_file("a.mp4", "a");
        const auto b = linked.uploaded_file("b.mp4", "b");
        // "a" is listed twice and behind "b", so removing only the first match or the first row
        // would leave the wrong titles.
        linked.state.cloud_videos = {test::cloud_row("b", "Б"), test::cloud_row("a", "А"),
                                     test::cloud_row("a", "А2")};
        // A finished upload of the video and one of another video.
        for (const auto& [path, link] :
             {std::pair{a, "https://youtu.be/a"}, std::pair{b, "https://youtu.be/b"}}) {
            UploadJob job;
            job.path = path;
            // The job gets no video id here; its path and the link in its state are all that tie
            // it to a video.
            job.state->set(UploadState{UploadPhase::Done, link});
            linked.state.jobs.push_back(job);
        }
        linked.state.delete_cloud_video("a");
        ASSERT_TRUE(linked.settle());
        EXPECT_EQ(linked.state.cloud_error, row.error);
        EXPECT_EQ(linked.state.is_uploaded(a), !row.deleted);
        EXPECT_EQ(cloud_index.lock()->contains("a"), !row.deleted);
        EXPECT_EQ(test::getfattr_tag(a).has_value(), !row.deleted);
        EXPECT_TRUE(linked.state.is_uploaded(b));
        // Only the job of "a" may go, which leaves one of two. The job of "b" was added last, so
        // it is at the back in both cases.
        EXPECT_EQ(linked.state.jobs.size(), row.deleted ? 1u : 2u);
        EXPECT_EQ(linked.state.jobs.back().path, b);
        const std::vector<std::string> kept =
            row.deleted ? std::vector<std::string>{"Б"} : std::vector<std::string>{"Б", "А", "А2"};
        EXPECT_EQ(titles(linked.state), kept);
    }
}

// Requests that start nothing: the stand-in sees none and no job appears.
TEST(CloudEdit, RefusedRequestsSendNothing) {
    struct Row {
        const char* what;
        std::function<void(YouTubeState&)> act;
    };
    // The ids cover being absent from the list, empty, holding a slash, and being 65 characters
    // long, one more than the 64 that usable_video_id() accepts.
    const std::vector<Row> rows = {
        {"rename of an id not listed", [](YouTubeState& s) { s.rename_cloud_video("zz", "Т"); }},
        {"rename of an unusable id", [](YouTubeState& s) { s.rename_cloud_video("", "Т"); }},
        {"rename of an id with a slash", [](YouTubeState& s) { s.rename_cloud_video("a/b", "Т"); }},
        {"delete of an unusable id", [](YouTubeState& s) { s.delete_cloud_video(""); }},
        {"delete of a too long id",
         [](YouTubeState& s) { s.delete_cloud_video(std::string(65, 'a')); }},
        {"rename while not connected",
         [](YouTubeState& s) {
             s.account.reset();
             s.rename_cloud_video("a", "Т");
         }},
        {"delete while not connected",
         [](YouTubeState& s) {
             s.account.reset();
             s.delete_cloud_video("a");
         }},
    };
    LinkedState linked;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Set again for each row because the last two actions remove the account.
        linked.state.account = test::linked_account();
        // The rows with an empty id and with "a/b" are really in the list, so their renames are
        // stopped by the id itself and not by a failed lookup.
        linked.state.cloud_videos = {test::cloud_row("a", "А"), test::cloud_row("", "пусто"),
                                     test::cloud_row("a/b", "косая")};
        // A request that starts may empty this line, so the old text still being there shows that
        // the refusal came before that step.
        linked.state.cloud_error = "прежняя";
        row.act(linked.state);
        EXPECT_FALSE(linked.state.cloud_job);
        EXPECT_EQ(linked.state.cloud_error, "прежняя");
    }
    EXPECT_TRUE(linked.google.log().empty());
}

// Renames and deletes share one job slot. With no settle() between the calls, the delete of "a"
// still holds it, so both requests for "b" are dropped, not queued: one DELETE, no PUT, and "b"
// stays with its old title.
TEST(CloudEdit, ASecondRequestWhileOneRunsIsDropped) {
    LinkedState linked;
    linked.state.cloud_videos = {test::cloud_row("a", "А"), test::cloud_row("b", "Б")};
    linked.state.delete_cloud_video("a");
    linked.state.rename_cloud_video("b", "Другое");
    linked.state.delete_cloud_video("b");
    ASSERT_TRUE(linked.settle());
    EXPECT_EQ(linked.requests("DELETE"), 1u);
    EXPECT_EQ(linked.requests("PUT"), 0u);
    EXPECT_EQ(titles(linked.state), std::vector<std::string>{"Б"});

    // Once it ended, the rename can be repeated.
    linked.state.rename_cloud_video("b", "Другое");
    ASSERT_TRUE(linked.settle());
    EXPECT_EQ(titles(linked.state), std::vector<std::string>{"Другое"});
}

// An outcome of a job started for another account is dropped; the clean-up the
// worker made with that account's token stays.
TEST(CloudEdit, AnotherAccountsOutcomeIsDropped) {
    // The rule touches renames only. The first half therefore drops a successful delete and the
    // second half a failure, showing that neither rows nor error text come through.
    LinkedState linked({"--rule", test::error_rule("rename", 500, "сбой", "backendError")});
    linked.uploaded_file("a.mp4", "a");
    linked.state.cloud_videos = {test::cloud_row("a", "А"), test::cloud_row("b", "Б")};
    linked.state.delete_cloud_video("a");
    Account other = test::linked_account();
    other.channel_id = "UC2";
    other.channel = "Другой";
    // The account is changed after the job started and before settle() takes its outcome; that
    // order is what the test depends on.
    linked.state.account = other;
    ASSERT_TRUE(linked.settle());
    // Both rows stay although the video was deleted, because the list now stands under another
    // account. The index entry is gone all the same.
    EXPECT_EQ(titles(linked.state), (std::vector<std::string>{"А", "Б"}));
    EXPECT_FALSE(cloud_index.lock()->contains("a"));

    linked.state.account = test::linked_account();
    linked.state.rename_cloud_video("b", "Новое");
    linked.state.account = other;
    ASSERT_TRUE(linked.settle());
    EXPECT_EQ(linked.state.cloud_error, "");
    EXPECT_EQ(titles(linked.state), (std::vector<std::string>{"А", "Б"}));
}

// Without a thread there is no job and the error line says why.
TEST(CloudEdit, NoThreadLeavesNoJob) {
    if (test::in_copy_without_thread_room()) {
        YouTubeState state;
        state.account = test::linked_account();
        state.cloud_videos = {test::cloud_row("a", "А")};
        state.rename_cloud_video("a", "Новое");
        // Only the prefix is compared, since the rest of the text is the reason given for the
        // failed start.
        const bool renamed =
            !state.cloud_job && state.cloud_error.starts_with("Не удалось переименовать: ");
        // Emptied so that the text left by the rename cannot be taken for the one of the delete.
        state.cloud_error.clear();
        state.delete_cloud_video("a");
        const bool deleted =
            !state.cloud_job && state.cloud_error.starts_with("Не удалось удалить с YouTube: ");
        // Ends the copy at once, without exit handlers or destructors of static objects; 0 stands
        // for both checks passing.
        _exit(renamed && deleted ? 0 : 1);
    }
    // The copy is told which test to run by this name, so it has to change together with the TEST
    // line.
    EXPECT_EQ(test::run_in_copy_without_thread_room("CloudEdit.NoThreadLeavesNoJob"), 0);
}

}  // namespace
}  // namespace kestrava
